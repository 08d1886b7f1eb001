// The analysis benchmark's peer: the same documents through compromise's
// topics() and nouns(), in MB/s and documents/s over ROUNDS rounds (min,
// median, max), its processor time a round (the whole process), and a last
// line "figure NAME MBPS DOCS CPUMBPS CPUDOCS" with the medians (the last
// two per second of processor time).
//
//   node bench/ling_peer.js MODULE_DIR NAME LOADFILE ROUNDS
'use strict';
const fs = require('fs');
const path = require('path');
const [moduleDir, name, loadFile, roundsArg] = process.argv.slice(2);
const loaded = require(path.join(moduleDir, 'node_modules', 'compromise'));
const nlp = loaded.default || loaded;

function readDocuments(file) {
  const docs = [];
  let inside = false;
  for (const line of fs.readFileSync(file, 'latin1').split('\n')) {
    if (!inside && line.startsWith('<TEXTSTART')) {
      docs.push('');
      inside = true;
    } else if (inside && line.startsWith('<TEXTEND')) {
      inside = false;
    } else if (inside) {
      docs[docs.length - 1] += line + '\n';
    }
  }
  return docs;
}

const docs = readDocuments(loadFile);
const rounds = Math.max(1, parseInt(roundsArg || '5', 10));
const mb = docs.reduce((n, d) => n + Buffer.byteLength(d, 'latin1'), 0) / 1e6;
const secs = [];
const cpus = [];
let found = 0;
for (let r = 0; r < rounds; ++r) {
  found = 0;
  const t0 = process.hrtime.bigint();
  const c0 = process.cpuUsage();
  for (const d of docs) {
    const doc = nlp(d);
    found += doc.topics().out('array').length + doc.nouns().out('array').length;
  }
  secs.push(Number(process.hrtime.bigint() - t0) / 1e9);
  const c = process.cpuUsage(c0);
  cpus.push((c.user + c.system) / 1e6);
}
cpus.sort((a, b) => a - b);
const cpuMed = cpus[Math.floor(cpus.length / 2)];
secs.sort((a, b) => a - b);
const med = secs[Math.floor(secs.length / 2)];
const f = (x) => x.toFixed(3);
console.log(`${name} (compromise): ${docs.length} documents, ${mb.toFixed(2)} MB, ${found} topics and nouns a round`);
console.log(`  MB/s         min ${f(mb / secs[secs.length - 1])}  median ${f(mb / med)}  max ${f(mb / secs[0])}`);
console.log(`  documents/s  min ${(docs.length / secs[secs.length - 1]).toFixed(1)}  median ${(docs.length / med).toFixed(1)}  max ${(docs.length / secs[0]).toFixed(1)}`);
console.log(`  cpu s/round  min ${f(cpus[0])}  median ${f(cpuMed)}  max ${f(cpus[cpus.length - 1])}`);
console.log(`figure ${name} ${(mb / med).toFixed(6)} ${(docs.length / med).toFixed(3)} ${(mb / cpuMed).toFixed(6)} ${(docs.length / cpuMed).toFixed(3)}`);
