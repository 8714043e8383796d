            // End of the shared runtime.
        })();
        if (!hadFramework) delete global.nimbo;
    }

