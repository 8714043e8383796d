#pragma once
// The engine's logo overlay, drawn straight into the screen GL context at the
// end of every tick. The integer option "nimbo.logo" switches it: bit 0 shows
// the logo at start (fade in for a second, hold, fade out once the game
// runs); bit 1 keeps the GL objects after the fade and shows the logo again,
// small in the bottom-left corner, after each resume that follows a pause.
// GL state the overlay touches is put back as the state record has it, and
// the record itself is left alone. Main thread only.
#include <GLES2/gl2.h>

#include "engine/runtime/core/ContextMembers.h"

namespace nimbo {

class NimboSplash : public RuntimeSplash {
public:
    static constexpr int kLogoWidth = 539;
    static constexpr int kLogoHeight = 259;
    // Seconds: the fade-in ends at 1, the hold at 2.
    static constexpr float kFadeInEnd = 1.0f;
    static constexpr float kHoldEnd = 2.0f;

    NimboSplash();
    ~NimboSplash() override;
    NimboSplash(const NimboSplash&) = delete;
    NimboSplash& operator=(const NimboSplash&) = delete;

    void draw(RuntimeGLContext* screen, float dt) override;
    bool drawsOver() const override {
        return mode_ != 0 && !failed_ && timer_ >= 0 && !(alpha_ <= 0 && running_);
    }
    void onGameRunning() override;
    void onPause() override { paused_ = true; }
    void onResume() override;
    // Deletes the program, shaders, buffer and logo texture (the screen
    // context, or one of its group, must be current when they exist).
    void releaseGL();

    // The built-in logo, PNG bytes.
    static const unsigned char* logoPng(std::size_t* length);

    int mode() const { return mode_; }
    bool isPaused() const { return paused_; }
    bool isGameRunning() const { return running_; }
    bool clearsBackground() const { return clearBackground_; }
    float timer() const { return timer_; }
    float fadeAlpha() const { return alpha_; }
    // The logo's opacity in the last draw; -1 when the last call drew nothing.
    float lastDrawnAlpha() const { return lastDrawnAlpha_; }
    bool hasGLObjects() const { return logoTexture_ != 0; }
    // Normalised device coordinates of the quad: left, bottom, width, height.
    void quad(float out[4]) const {
        out[0] = quadLeft_, out[1] = quadBottom_, out[2] = quadWidth_, out[3] = quadHeight_;
    }

protected:
    // The fragment shader's source (a test stands in a broken one).
    virtual const char* fragmentShaderSource() const;

private:
    // False, with everything made so far deleted and the splash switched
    // off, when the logo cannot be shown.
    bool createGL();

    int mode_ = 0;
    bool running_ = false;
    bool clearBackground_ = true;
    bool paused_ = false;
    // Creation failed once: the splash stays off rather than retrying every
    // frame with a broken program.
    bool failed_ = false;
    float alpha_ = 0;
    float timer_ = -1;
    float lastDrawnAlpha_ = -1;
    GLuint logoTexture_ = 0;
    int logoWidth_ = 0;
    int logoHeight_ = 0;
    GLuint program_ = 0;
    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
    GLuint vertexBuffer_ = 0;
    GLint positionLocation_ = -1;
    GLint coordLocation_ = -1;
    GLint alphaLocation_ = -1;
    float quadWidth_ = 0;
    float quadHeight_ = 0;
    float quadLeft_ = 0;
    float quadBottom_ = 0;
};

} // namespace nimbo
