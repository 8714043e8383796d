    // takes: PluginObject, callHost, checkListener, emit, hostCall, isObject, off, on, succeed, wx
    // Dialogs, sharing, payment, account, location ------------------------------
    var hostCalls = {
        showToast: 'ShowToast', hideToast: 'HideToast', showModal: 'ShowModal', showLoading: 'ShowLoading',
        hideLoading: 'HideLoading', showActionSheet: 'ShowActionSheet', setMenuStyle: 'SetMenuStyle',
        getShareInfo: 'GetShareInfo', showShareMenu: 'ShowShareMenu', hideShareMenu: 'HideShareMenu',
        updateShareMenu: 'UpdateShareMenu', shareAppMessage: 'ShareAppMessage', requestMidasPayment: 'RequestPayment',
        getLocation: 'GetLocation', navigateToMiniProgram: 'NavigateToMiniProgram', getUserInfo: 'GetUserInfo',
        login: 'Login', checkSession: 'CheckSession', authorize: 'Authorize',
        checkIsUserAdvisedToRest: 'CheckIsUserAdvisedToRest', openSetting: 'OpenSetting', getSetting: 'GetSetting',
        openCustomerServiceConversation: 'OpenCustomerServiceConversation', getWeRunData: 'GetRunData',
        openCard: 'OpenCard', addCard: 'AddCard'
    };
    Object.keys(hostCalls).forEach(function (name) { wx[name] = hostCall(name, hostCalls[name]); });
    var shareProvider = null;
    wx.onShareAppMessage = function (fn) {
        checkListener('onShareAppMessage', fn);
        shareProvider = fn;
    };
    wx.offShareAppMessage = function () { shareProvider = null; };
    on('global:shareAppMessage', function () {
        var content = shareProvider ? shareProvider() : {};
        wx.shareAppMessage(isObject(content) ? content : {});
        return content;
    });
    wx.setUserCloudStorage = function (options) { succeed('setUserCloudStorage', options); };
    wx.removeUserCloudStorage = function (options) { succeed('removeUserCloudStorage', options); };
    wx.onMessage = function () {};
    wx.postMessage = function () {};
    function button(tapType) {
        return function (options) {
            var b = {};
            var object = new PluginObject('Button', isObject(options) ? options : {}, function (cmd, data) {
                if (cmd === 'tap') {
                    callHost(tapType, data, null);
                    emit('button:' + object.id, data);
                }
            });
            b.show = function () { object.send('show', {}); };
            b.hide = function () { object.send('hide', {}); };
            b.destroy = function () { object.destroy(); };
            b.onTap = function (fn) { checkListener('onTap', fn); on('button:' + object.id, fn); };
            b.offTap = function (fn) { off('button:' + object.id, fn); };
            return b;
        };
    }
    wx.createUserInfoButton = button('UserInfoButtonTap');
    wx.createFeedbackButton = button('FeedbackButtonTap');
    wx.createOpenSettingButton = button('OpenSettingButtonTap');
    wx.createGameClubButton = button('GameClubButtonTap');

