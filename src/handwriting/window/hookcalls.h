// hookcalls.h: calling the window's hooks, most of which a later part of the
// mode fills: an empty hook does nothing, or answers the fallback.
#pragma once

template <class F, class... A>
void CallHook(F f, A... a) {
    if (f) f(a...);
}

template <class R, class F, class... A>
R AskHook(R fallback, F f, A... a) {
    return f ? f(a...) : fallback;
}
