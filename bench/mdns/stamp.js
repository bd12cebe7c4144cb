#!/usr/bin/env node
// Prefixes every line of stdin with the wall-clock time in milliseconds.
'use strict';
require('readline')
  .createInterface({ input: process.stdin })
  .on('line', (line) => process.stdout.write(`${Date.now()} ${line}\n`));
