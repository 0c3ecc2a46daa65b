// The fixed pseudo-random sequence of the table scripts (mulberry32), so that a table is the
// same at every run: random(seed) gives a function answering numbers in [0, 1).
'use strict';
module.exports = function random(seed) {
  return () => {
    seed = (seed + 0x6D2B79F5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
};
