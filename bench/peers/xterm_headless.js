// Feeds stream files to xterm.js's headless terminal (80 x 24, 200 rows of scrollback)
// in 4 KiB blocks and prints its throughput per CPU second, in the form the other
// benchmarks print ("name: value"), best of --reps runs.
//
//   node xterm_headless.js --dir DIR [--reps N] [--screens DIR] [--input bytes|string] STREAM...
//
// DIR/STREAM.vt holds each stream. Bytes are handed over as Uint8Array, as a serial
// read delivers them (xterm.js decodes them as UTF-8; the streams are plain ASCII).
// The terminal is given the blocks with flow control: at most 1 MiB waits in its
// write queue, far below the size at which it starts discarding data.
// With --screens, the last run's screen (24 rows of text, then "cursor ROW COL",
// 1-based) is written to DIR/xterm-STREAM.screen.
'use strict';
const fs = require('fs');
const path = require('path');
const { Terminal } = require('@xterm/headless');

const kCols = 80;
const kRows = 24;
const kScrollback = 200;
const kBlock = 4096;
const kWindow = 1 << 20;

function parseArgs(argv) {
  const opts = { dir: null, reps: 5, screens: null, input: 'bytes', streams: [] };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--dir') opts.dir = argv[++i];
    else if (a === '--reps') opts.reps = Number(argv[++i]);
    else if (a === '--screens') opts.screens = argv[++i];
    else if (a === '--input') opts.input = argv[++i];
    else opts.streams.push(a);
  }
  if (!opts.dir || !(opts.reps >= 1) || opts.streams.length === 0 ||
      (opts.input !== 'bytes' && opts.input !== 'string')) {
    process.stderr.write('usage: node xterm_headless.js --dir DIR [--reps N] [--screens DIR] ' +
                         '[--input bytes|string] STREAM...\n');
    process.exit(2);
  }
  return opts;
}

function written(term, data) {
  return new Promise((resolve) => term.write(data, resolve));
}

// One run: the CPU seconds this process spent until the terminal had taken every block.
async function run(blocks) {
  const term = new Terminal({ cols: kCols, rows: kRows, scrollback: kScrollback,
                              allowProposedApi: true });
  const start = process.cpuUsage();
  let queued = 0;
  for (let i = 0; i < blocks.length; ++i) {
    queued += blocks[i].length;
    if (queued >= kWindow || i === blocks.length - 1) {
      await written(term, blocks[i]);
      queued = 0;
    } else {
      term.write(blocks[i]);
    }
  }
  const used = process.cpuUsage(start);
  return { seconds: (used.user + used.system) / 1e6, term };
}

function screenText(term) {
  const buffer = term.buffer.active;
  const lines = [];
  for (let y = 0; y < kRows; ++y) {
    const line = buffer.getLine(buffer.baseY + y);
    const text = line ? line.translateToString(false) : '';
    lines.push(text.padEnd(kCols, ' ').slice(0, kCols));
  }
  // The cursor of a full last column waits there for the next character, as ours does.
  const col = Math.min(buffer.cursorX, kCols - 1);
  lines.push(`cursor ${buffer.cursorY + 1} ${col + 1}`);
  return lines.join('\n') + '\n';
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  for (const name of opts.streams) {
    const data = fs.readFileSync(path.join(opts.dir, `${name}.vt`));
    const blocks = [];
    for (let i = 0; i < data.length; i += kBlock) {
      const block = data.subarray(i, Math.min(i + kBlock, data.length));
      blocks.push(opts.input === 'string' ? block.toString('latin1') : block);
    }
    let best = Infinity;
    let last = null;
    for (let rep = 0; rep < opts.reps; ++rep) {
      const r = await run(blocks);
      best = Math.min(best, r.seconds);
      if (last) last.dispose();
      last = r.term;
    }
    const mib = data.length / (1 << 20);
    process.stdout.write(`${name}_xterm_js_mib_s: ${(mib / best).toFixed(1)}\n`);
    if (opts.screens) {
      fs.writeFileSync(path.join(opts.screens, `xterm-${name}.screen`), screenText(last));
    }
    last.dispose();
  }
}

main().catch((e) => {
  process.stderr.write(`${e.stack || e}\n`);
  process.exit(1);
});
