#pragma once
// For ui/ tests: every notice duration scaled while this lives, then put back.

#include "core/ui/Notices.h"

class NoticeTimeScale {
public:
    explicit NoticeTimeScale(double scale) : _previous(NoticeHost::timeScale()) { NoticeHost::setTimeScale(scale); }
    ~NoticeTimeScale() { NoticeHost::setTimeScale(_previous); }
    NoticeTimeScale(const NoticeTimeScale&) = delete;
    NoticeTimeScale& operator=(const NoticeTimeScale&) = delete;

private:
    double _previous;
};
