// The start-up verdicts: the program's median time to "App Started" and its median memory (PSS over the program
// and its web processes) against the floor's, each within its factor.
'use strict';
const { finite, word } = require('../verdict');

const defaultTargets = { time: 1.3, memory: 1.3 };

// ours, floor: { ms, pss } medians; targets: { time, memory } factors. One verdict line per target.
function verdicts(ours, floor, targets = defaultTargets) {
  const judge = (what, value, reference, target) => {
    const ratio = value / reference;
    const met = finite(ratio) && reference > 0 && ratio <= target;
    const ratioText = finite(ratio) ? `${ratio.toFixed(2)}x` : 'none';
    return { met, line: `target ${what} within ${target}x of the floor's: ${ratioText}: ${word(met)}` };
  };
  return [
    judge('time to "App Started"', ours.ms, floor.ms, targets.time),
    judge('memory (PSS)', ours.pss, floor.pss, targets.memory),
  ];
}

module.exports = { defaultTargets, verdicts };
