    // takes: onOff, windowHeight, windowWidth, wx
    // Window and menu --------------------------------------------------------
    onOff(wx, 'WindowResize', 'windowResize');
    wx.getMenuButtonBoundingClientRect = function () {
        var sw = windowWidth();
        var sh = windowHeight();
        var width = sw / 5;
        var height = width / 2.5;
        var margin = height / 2;
        return { width: width, height: height, top: margin, right: margin, bottom: sh - margin - height, left: sw - margin - width };
    };

