    // takes: global, hadFramework, installsRuntime
    // After the shared runtime: a mini-game gets no framework object.
    if (installsRuntime && !hadFramework) delete global.nimbo;
