    // takes: PluginObject, checkListener, emit, isObject, off, on, upcomingObjectId, wx
    // Advertising --------------------------------------------------------------
    var rewardedVideoAd = null;
    function advert(type) {
        return function (options) {
            var ad = {};
            var key = 'ad:' + upcomingObjectId() + ':';
            var object = new PluginObject(type, isObject(options) ? options : {}, function (cmd, data) {
                emit(key + cmd, data);
            });
            ['Load', 'Error', 'Close', 'Resize'].forEach(function (name) {
                ad['on' + name] = function (fn) { checkListener('on' + name, fn); on(key + name.toLowerCase(), fn); };
                ad['off' + name] = function (fn) { off(key + name.toLowerCase(), fn); };
            });
            ad.show = function () { object.send('show', {}); return Promise.resolve(); };
            ad.hide = function () { object.send('hide', {}); };
            ad.load = function () { object.send('load', {}); return Promise.resolve(); };
            ad.destroy = function () { object.destroy(); };
            return ad;
        };
    }
    wx.createBannerAd = advert('BannerAd');
    wx.createInterstitialAd = advert('InterstitialAd');
    wx.createRewardedVideoAd = function (options) {
        if (!rewardedVideoAd) rewardedVideoAd = advert('RewardedVideoAd')(options);
        return rewardedVideoAd;
    };

