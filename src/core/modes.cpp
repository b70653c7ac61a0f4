/*
 * Turns the three mode flags into one Mode and back. SetMode stops or starts the servers first and
 * stores the flags afterwards; current() then derives the mode from those flags. The start setting
 * is mapped to a mode by startModeOf, and the three text functions map a mode to display strings,
 * with Stop as their fallback.
 */
#include "core/modes.h"

#include "core/texts.h"

namespace kestrova {

Mode ModeState::current() const {
    // Sleep is tested first: while SetMode goes from Sleep to On Duty, a reader still gets Sleep
    // until SleepMode is cleared by the last store.
    if (SleepMode.load()) {
        return Mode::Sleep;
    }
    if (FilteringActive.load()) {
        return AskMeMode.load() ? Mode::AskMe : Mode::OnDuty;
    }
    return Mode::Stop;
}

Mode startModeOf(const TypeOptionsRecord& general) {
    // 0 and values outside 1..3 give On Duty.
    switch (general.ListenAtStartUp) {
        case 1:
            return Mode::AskMe;
        case 2:
            return Mode::Sleep;
        case 3:
            return Mode::Stop;
        default:
            return Mode::OnDuty;
    }
}

bool SetMode(ModeState& state, ServerControl& servers, Mode mode) {
    if (mode == Mode::Stop) {
        servers.StopServers();
        state.FilteringActive = false;
        state.AskMeMode = false;
        state.SleepMode = false;
        return true;
    }
    if (!servers.AnyServerActive()) {
        servers.StartServers();
        // StartServers returns no result, so asking again is how a failed start is noticed; one
        // active server is enough.
        if (!servers.AnyServerActive()) {
            return false;
        }
    }
    // Ask me sets FilteringActive too, which current() needs before it looks at AskMeMode.
    state.FilteringActive = mode != Mode::Sleep;
    state.AskMeMode = mode == Mode::AskMe;
    state.SleepMode = mode == Mode::Sleep;
    return true;
}

std::string_view modeName(Mode mode) {
    switch (mode) {
        case Mode::OnDuty:
            return texts::names::kModeOnDuty;
        case Mode::AskMe:
            return texts::names::kModeAskMe;
        case Mode::Sleep:
            return texts::names::kModeSleep;
        case Mode::Stop:
            break;
    }
    return texts::names::kModeStop;
}

std::string_view modeTitle(Mode mode) {
    switch (mode) {
        case Mode::OnDuty:
        case Mode::AskMe:
            return texts::caption::kTitleActive;
        case Mode::Sleep:
            return texts::caption::kTitleSleeping;
        case Mode::Stop:
            break;
    }
    return texts::caption::kTitleNotActive;
}

std::string_view modeTrayHint(Mode mode) {
    switch (mode) {
        case Mode::OnDuty:
        case Mode::AskMe:
            return texts::caption::kTrayHintActive;
        case Mode::Sleep:
            return texts::caption::kTrayHintSleeping;
        case Mode::Stop:
            break;
    }
    return texts::caption::kTrayHintNotActive;
}

}  // namespace kestrova
