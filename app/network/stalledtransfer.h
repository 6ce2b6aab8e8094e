#pragma once

#include <QtGlobal>

class QNetworkReply;

// Ends a transfer that has stalled, not one that is merely slow. The network layer's transfer
// time-out fires only while no byte at all moves, so a server that sends one byte every few seconds
// could hold a request (and with it `busy`, the push chain or a reconnection) for as long as it
// liked; an overall deadline, on the other hand, cuts off a large reply on a slow but honest link.
// So a reply is aborted once fewer than `minimumBytes` moved (sent and received together) within the
// last `windowMs`, however long it has run and however large it is; a reply that keeps a steady rate
// finishes. The abort reads as a request that got no answer (status 0), like a time-out.
//
// The request routine, the update check, the revocations, the report export and the speech-model
// download all watch their replies with the same rule.
namespace StalledTransfer {

struct Rule
{
    // Less than this many bytes within the window is a stall (0 or less: never).
    qint64 minimumBytes = 1024;
    // The sliding window, in milliseconds (0 or less: no watch).
    int windowMs = 30000;
};

// Under 1 KiB in 30 s: about 34 bytes a second, far below any link that still works, while a reply
// that drips is given up well within a minute. A reply held back by the server before its first byte
// is the transfer time-out's to end (12 s for a request), so the window never cuts a server that
// thinks.
inline constexpr Rule standardRule {};

// Starts watching the reply. The watch belongs to the reply and stops when it finishes.
void watch(QNetworkReply *reply, Rule rule);
// Whether the reply was aborted as stalled.
bool stalled(const QNetworkReply *reply);

} // namespace StalledTransfer
