#pragma once

class QNetworkReply;

// A limit on the whole life of one request. The transfer time-out ends a request only while no data
// moves, so a server that sends one byte every few seconds could keep a request (and with it `busy`,
// the push chain or a reconnection) waiting for as long as it liked. When the limit passes, the
// reply is aborted and is read as a request that got no answer (status 0), like a time-out.
namespace RequestDeadline {

// Every request to the server but the report export. Five minutes lets the largest reply the client
// accepts (52,428,800 bytes) arrive at about 175 kB/s, and a workspace snapshot of 50,000 entries
// (about 27.5 MB) at under 100 kB/s, while a server that drips its answer holds the client for five
// minutes at most.
constexpr int requestMs = 300000;
// The report export, which may reach 256 MiB and sets no `busy`: thirty minutes lets it arrive at
// the same rate.
constexpr int exportMs = 1800000;
// The speech model (190,085,487 bytes), which the user may also cancel: thirty minutes lets it
// arrive at about 105 kB/s.
constexpr int modelDownloadMs = 1800000;

// Starts the limit on the reply (0 or less: none). The timer belongs to the reply and stops when it
// finishes.
void arm(QNetworkReply *reply, int milliseconds);
// Whether the reply was ended by its limit.
bool expired(const QNetworkReply *reply);

} // namespace RequestDeadline
