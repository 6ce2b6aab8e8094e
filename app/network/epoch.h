#pragma once

#include <QtGlobal>

// Tells a result that comes back late from the one that is still wanted. Whoever gives work keeps
// one epoch per concern (the window's lists, an unlock, the key the store holds, ...), keeps the
// token current when the work was given beside it, and raises the epoch whenever the world moves
// on (a newer request, another connection, the store reopened); a result whose token is no longer
// current is overtaken and dropped.
//
// An epoch belongs to the thread that gives the work and checks the results (the GUI thread, or
// the store thread for what only it sees).
class Epoch
{
public:
    using Token = quint64;

    // Overtakes every token given so far, and returns the new current one.
    Token raise() { return ++m_current; }
    // The token of the work given now.
    Token token() const { return m_current; }
    bool isCurrent(Token token) const { return token == m_current; }

private:
    Token m_current = 0;
};
