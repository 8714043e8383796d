#pragma once
// Names of the events the game script and the shell exchange. On the wire a
// script-to-shell message is "J2N_" + name and a shell-to-script message
// "N2J_" + name. Never instantiated.
class JsEvent {
public:
    JsEvent() = delete;

    static constexpr const char* PLATFORM_LOGIN = "PLATFORM_LOGIN";
    static constexpr const char* SCREEN_INFO = "SCREEN_INFO";
    static constexpr const char* UPDATE_ROLE_INFO = "UPDATE_ROLE_INFO";
    static constexpr const char* REAL_NAME_INFO = "REAL_NAME_INFO";
    static constexpr const char* REAL_NAME_AUTH = "REAL_NAME_AUTH";
    static constexpr const char* SHOW_FLOAT_BTN = "SHOW_FLOAT_BTN";
    static constexpr const char* PLATFORM_PAY = "PLATFORM_PAY";
    static constexpr const char* PLATFORM_LOGOUT = "PLATFORM_LOGOUT";
    static constexpr const char* H5_HOTFIX_LOADING_STATUS = "H5_LOADING_VIEW_STATUS";
    static constexpr const char* CHECK_SDK_INIT_STATUS = "CHECK_SDK_INIT_STATUS";
    static constexpr const char* CHANNEL_INFO = "CHANNEL_INFO";
    static constexpr const char* SDK_LOGOUT_SUCCESS = "SDK_LOGOUT_SUCCESS";

    static constexpr const char* J2N_PREFIX = "J2N_";
    static constexpr const char* N2J_PREFIX = "N2J_";
};
