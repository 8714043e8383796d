    // takes: checkListener, isObject, listeners, native, off, on, succeed, wx
    // Sensors -------------------------------------------------------------------
    function intervalKind(interval) {
        return interval === 'game' ? 1 : interval === 'ui' ? 2 : 3;
    }
    var sensorStarted = { 1: false, 2: false };
    function replaceListener(event, name, fn) {
        checkListener(name, fn);
        delete listeners['global:' + event];
        on('global:' + event, fn);
    }
    function startSensor(type, kind) {
        native.startSensor(type, kind);
    }
    wx.onAccelerometerChange = function (fn) {
        if (!sensorStarted[1]) {
            sensorStarted[1] = true;
            startSensor(1, 3);
        }
        replaceListener('AccelerometerChange', 'onAccelerometerChange', fn);
    };
    wx.offAccelerometerChange = function (fn) { off('global:AccelerometerChange', fn); };
    wx.startAccelerometer = function (options) {
        if (!sensorStarted[1]) {
            sensorStarted[1] = true;
            startSensor(1, intervalKind(isObject(options) ? options.interval : undefined));
        }
        succeed('startAccelerometer', options);
    };
    wx.stopAccelerometer = function (options) {
        if (sensorStarted[1]) {
            sensorStarted[1] = false;
            native.stopSensor(1);
        }
        succeed('stopAccelerometer', options);
    };
    wx.onCompassChange = function (fn) {
        if (!sensorStarted[2]) {
            sensorStarted[2] = true;
            startSensor(2, 3);
        }
        replaceListener('CompassChange', 'onCompassChange', fn);
    };
    wx.offCompassChange = function (fn) { off('global:CompassChange', fn); };
    wx.startCompass = function (options) {
        if (!sensorStarted[2]) {
            sensorStarted[2] = true;
            startSensor(2, 3);
        }
        succeed('startCompass', options);
    };
    wx.stopCompass = function (options) {
        if (sensorStarted[2]) {
            sensorStarted[2] = false;
            native.stopSensor(2);
        }
        succeed('stopCompass', options);
    };
    wx.onDeviceMotionChange = function (fn) { replaceListener('DeviceMotionChange', 'onDeviceMotionChange', fn); };
    wx.offDeviceMotionChange = function (fn) { off('global:DeviceMotionChange', fn); };
    wx.startDeviceMotionListening = function (options) {
        startSensor(3, intervalKind(isObject(options) ? options.interval : undefined));
        succeed('startDeviceMotionListening', options);
    };
    wx.stopDeviceMotionListening = function (options) { native.stopSensor(3); succeed('stopDeviceMotionListening', options); };
    wx.onGyroscopeChange = function (fn) { replaceListener('GyroscopeChange', 'onGyroscopeChange', fn); };
    wx.offGyroscopeChange = function (fn) { off('global:GyroscopeChange', fn); };
    wx.startGyroscope = function (options) {
        startSensor(4, intervalKind(isObject(options) ? options.interval : undefined));
        succeed('startGyroscope', options);
    };
    wx.stopGyroscope = function (options) { native.stopSensor(4); succeed('stopGyroscope', options); };

