#pragma once
// The wait cursor for the scope of a long or database-heavy operation, restored also on error.
// Outside a graphical application (batch program, console tests) it does nothing.
class TEmWaitCursor {
public:
    TEmWaitCursor();
    ~TEmWaitCursor();
    TEmWaitCursor(const TEmWaitCursor&) = delete;
    TEmWaitCursor& operator=(const TEmWaitCursor&) = delete;

private:
    bool m_shown;
};
