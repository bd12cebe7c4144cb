// What the benchmarks' verdicts share: the allowance of "no slower than" a peer, and how a verdict reads.
'use strict';

// "No slower than" a peer, where a verdict allows for it (the mDNS querier beside avahi-browse), allows the larger
// of a tenth of the peer's figure and 2 ms: the two line readers' clocks and the scheduler are no finer than a
// millisecond or two, and a tenth is small beside any figure where 2 ms are not. The whole program's discovery
// target allows nothing.
const noSlower = { fraction: 0.1, ms: 2 };
const noSlowerText = `within ${noSlower.fraction * 100} % or ${noSlower.ms} ms, the larger`;
const allowedMs = (peerMs) => peerMs + Math.max(noSlower.fraction * peerMs, noSlower.ms);

const finite = (...values) => values.every((v) => typeof v === 'number' && Number.isFinite(v));
const ms = (v) => (finite(v) ? `${Math.round(v * 10) / 10} ms` : 'none');
const word = (met) => (met ? 'met' : 'MISSED');

module.exports = { noSlower, noSlowerText, allowedMs, finite, ms, word };
