// A verdict keeps its word: the label the report shows names a finding right after the upgrade,
// a verdict, old or new, can be withdrawn after any number of scans, each of two clone groups over
// the same files is picked by what the reports show and no accept text moves to the other when
// lines move, a smell by its file as any report prints it, and neither a set-aside configuration
// nor the upgrade itself books a fix.
// Driven through the official MCP client as an agent would, with the command line beside it; the
// metrics files of the previous version are written as it wrote them.
// Usage: node verdict_lifetime_test.mjs <ravlet binary> <fixture folder>
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [binary, fixtureSource] = process.argv.slice(2);
const work = realpathSync(mkdtempSync(join(tmpdir(), "ravlet-verdicts-")));
const environment = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith("RAVLET_")));

function repository(name) {
  const root = join(work, name);
  cpSync(fixtureSource, root, { recursive: true });
  const git = (...args) => execFileSync(
    "git", ["-c", "user.name=t", "-c", "user.email=t@example.invalid", "-c", "commit.gpgsign=false", ...args],
    { cwd: root, stdio: "ignore" });
  git("init", "-q", "-b", "main");
  git("add", "-A");
  git("commit", "-q", "-m", "fixture");
  return root;
}
const store = (root, name) => join(root, ".ravlet", "local-metrics", name);
function writeStore(root, name, text) {
  mkdirSync(join(root, ".ravlet", "local-metrics"), { recursive: true });
  writeFileSync(store(root, name), text);
}

// --- the files of the previous version ------------------------------------------------------------

// Fingerprints as every version computes them: SipHash-1-3 with zero keys over each text and 0xFF.
const MASK = (1n << 64n) - 1n;
const rotl = (value, bits) => ((value << bits) | (value >> (64n - bits))) & MASK;
function fingerprint(...texts) {
  const bytes = Buffer.concat(texts.flatMap((text) => [Buffer.from(text), Buffer.from([0xff])]));
  let v0 = 0x736f6d6570736575n, v1 = 0x646f72616e646f6dn, v2 = 0x6c7967656e657261n, v3 = 0x7465646279746573n;
  const round = () => {
    v0 = (v0 + v1) & MASK; v1 = rotl(v1, 13n); v1 ^= v0; v0 = rotl(v0, 32n);
    v2 = (v2 + v3) & MASK; v3 = rotl(v3, 16n); v3 ^= v2;
    v0 = (v0 + v3) & MASK; v3 = rotl(v3, 21n); v3 ^= v0;
    v2 = (v2 + v1) & MASK; v1 = rotl(v1, 17n); v1 ^= v2; v2 = rotl(v2, 32n);
  };
  const whole = bytes.length - (bytes.length % 8);
  for (let at = 0; at < whole; at += 8) {
    const word = bytes.readBigUInt64LE(at);
    v3 ^= word; round(); v0 ^= word;
  }
  let last = BigInt(bytes.length & 0xff) << 56n;
  for (let at = whole; at < bytes.length; ++at) last |= BigInt(bytes[at]) << BigInt(8 * (at - whole));
  v3 ^= last; round(); v0 ^= last;
  v2 ^= 0xffn; round(); round(); round();
  return (v0 ^ v1 ^ v2 ^ v3).toString(16);
}

// That version named a method by its own name, so both constructors were one finding, and the two
// clone groups over the same files another.
const nesting = (symbol) => ({
  pillar: "smells", print: fingerprint("deep_nesting", "shop/orders.py", symbol),
  label: { kind: "smell", smell: "deep_nesting", file: "shop/orders.py", symbol },
  class: { kind: "smell", smell: "deep_nesting" }, text: `deep_nesting @ shop/orders.py::${symbol}`,
});
const earlier = {
  constructors: nesting("__init__"),
  ship: nesting("ship"),
  clones: {
    pillar: "duplication", print: fingerprint("shop/export.py", "shop/report.py", "2"),
    label: { kind: "clone", arity: 2, files: "shop/export.py + shop/report.py" }, class: { kind: "duplication" },
    text: "clone x2: shop/export.py + shop/report.py",
  },
};
const sortedObject = (entries) => Object.fromEntries(entries.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
// last-scan.json after a scan that an agent recorded on main, compact; `resolved`: findings it had
// seen go away; `recorder`: the build and the ledger key, which later versions write.
function previousBaseline(findings, stamp, resolved = [], recorder = {}) {
  const prints = { cycles: {}, dead_code: {}, boundaries: {}, duplication: {}, smells: {} };
  for (const pillar of Object.keys(prints)) {
    prints[pillar] = sortedObject(findings.filter((finding) => finding.pillar === pillar)
      .map((finding) => [finding.print, { first_seen: stamp, label: finding.label, class: finding.class }]));
  }
  const history = sortedObject(resolved.map((finding) => [finding.print, { class: finding.class, resolved_ts: stamp }]));
  return JSON.stringify({ branches: { main: { updated: stamp, prints, history, ...recorder } } });
}
// triage.json, two spaces a level, its verdicts without "identity".
function previousVerdicts(verdicts, stamp) {
  return JSON.stringify(sortedObject(verdicts.map(([finding, verdict, note]) => [
    finding.print,
    { verdict, pillar: finding.pillar, label: finding.text, ts: stamp, ...(note ? { note } : {}) },
  ])), null, 2);
}
const dayAgo = Math.floor(Date.now() / 1000) - 86_400;

// --- the agent and the user ---------------------------------------------------------------------

const transport = new StdioClientTransport({ command: binary, args: ["mcp", "serve"], env: environment, stderr: "pipe" });
let serverErrors = "";
transport.stderr?.on("data", (chunk) => { serverErrors += chunk; });
const client = new Client({ name: "ravlet-verdicts-test", version: "1.0.0" });
await client.connect(transport);

async function call(name, args) {
  const answer = await client.callTool({ name, arguments: args });
  return { failed: answer.isError, text: answer.content.at(-1).text, items: answer.content.length };
}
async function tool(name, args) {
  const { failed, text } = await call(name, args);
  assert.equal(failed, false, `${name} ${JSON.stringify(args)}: ${text}`);
  return text;
}
const triage = (path, pillar, match, verdict) => tool("tolvin_triage", { path, pillar, match, verdict });
const record = (path) => tool("pilk_sniff", { path, diff: false, record: true });
function pilk(root, ...args) {
  const done = spawnSync(binary, ["pilk", ".", "--all", ...args], { cwd: root, env: environment, encoding: "utf8",
                                                                   timeout: 120_000 });
  assert.equal(done.status, 0, done.stderr);
  return done;
}
// What the report shows: the smells' symbols and each clone group's copies as "file:start-end",
// and what the scan wrote on standard error.
function shownWithErrors(root) {
  const done = pilk(root, "--json");
  const report = JSON.parse(done.stdout);
  return {
    smells: report.smells.map((smell) => smell.symbol),
    clones: report.duplication.map((group) => group.occurrences.map((copy) =>
      `${copy.file.replace(/^\.\//, "")}:${copy.start_row}-${copy.end_row}`)),
    errors: done.stderr,
  };
}
function shown(root) {
  const { smells, clones } = shownWithErrors(root);
  return { smells, clones };
}
const allSmells = ["Order.__init__", "Invoice.__init__", "ship"];
const bothGroups = [["shop/export.py:1-12", "shop/report.py:1-12"], ["shop/export.py:13-25", "shop/report.py:14-26"]];
const groupLabel = /^clone x2: shop\/export\.py \+ shop\/report\.py #[0-9a-f]{8}$/;

// Right after the upgrade: the branch's last recorded scan is the previous version's. The label the
// report prints names its one finding, and the verdict hides it; the earlier label names both
// constructors, as it did, and hides both; a clone group is named by one copy as printed.
{
  const root = repository("upgraded");
  writeStore(root, "last-scan.json", previousBaseline([earlier.constructors, earlier.ship, earlier.clones], dayAgo));
  assert.equal(await triage(root, "smells", "Order.__init__", "debt"),
               "marked debt: deep_nesting @ shop/orders.py::Order.__init__");
  const stored = JSON.parse(readFileSync(store(root, "triage.json"), "utf8"));
  assert.deepEqual(Object.keys(stored), [fingerprint("deep_nesting", "shop/orders.py", "Order.__init__")]);
  assert.equal(Object.values(stored)[0].identity, 2);
  assert.deepEqual(shown(root).smells, ["Invoice.__init__", "ship"]);

  const marked = await triage(root, "smells", "orders.py::__init__", "false_positive");
  assert.match(marked, /^marked false_positive: deep_nesting @ shop\/orders\.py::(Order|Invoice)\.__init__ \| /);
  assert.deepEqual(shown(root).smells, ["ship"]);

  const terminal = pilk(root).stdout.split("\n");
  const printed = terminal.filter((line) => line.startsWith("      ./shop/"));
  assert.deepEqual(printed, bothGroups.flat().map((place) => `      ./${place}`), "the terminal report's copies");
  const heads = terminal.filter((line) => line.includes("structural clone"));
  assert.ok(heads.length === 2 && heads.every((line) => / #[0-9a-f]{8}:$/.test(line)), heads.join("\n"));
  assert.match(await triage(root, "duplication", printed[3].trim(), "debt"), /^marked debt: clone x2: [^|]*$/);
  assert.deepEqual(shown(root).clones, [bothGroups[0]], "the other group stays");
}

// Verdicts of the previous version, then scans the agent records after the upgrade: what the
// verdicts hide is in no baseline, and clearing still finds it, by its label or by a copy's place.
{
  const root = repository("withdrawn");
  writeStore(root, "last-scan.json", previousBaseline([earlier.ship], dayAgo));
  writeStore(root, "triage.json", previousVerdicts([[earlier.constructors, "debt", "later"],
                                                    [earlier.clones, "false_positive"]], dayAgo));
  await record(root);
  await record(root);
  assert.deepEqual(shown(root), { smells: ["ship"], clones: [] }, "earlier verdicts keep their reach");

  // The error's list names what the verdicts hide and where each group is, never "none".
  const unknown = await call("tolvin_triage", { path: root, pillar: "duplication", match: "zzz", verdict: "clear" });
  assert.equal(unknown.failed, true);
  const listed = unknown.text.replace("no 'duplication' finding matches 'zzz'; known: ", "").split(" | ");
  assert.deepEqual(listed.filter((item) => item === earlier.clones.text), [earlier.clones.text], unknown.text);
  const groupsListed = listed.filter((item) => item !== earlier.clones.text).map((item) => item.split(" at "));
  assert.equal(groupsListed.length, 2, unknown.text);
  for (const [label] of groupsListed) assert.match(label, groupLabel);
  assert.notEqual(groupsListed[0][0], groupsListed[1][0]);
  assert.deepEqual(groupsListed.map(([, place]) => bothGroups.findIndex((copies) => copies.includes(place))).sort(),
                   [0, 1], "each group listed at one of its own copies");

  // Clearing one constructor withdraws the earlier verdict and brings the other back.
  assert.equal(await triage(root, "smells", "Invoice.__init__", "clear"),
               `marked clear: deep_nesting @ shop/orders.py::Invoice.__init__ | ${earlier.constructors.text}`);
  assert.deepEqual(shown(root).smells, allSmells);
  assert.match(await triage(root, "duplication", "shop/report.py:14-26", "clear"),
               new RegExp(`^marked clear: clone x2: [^|]* \\| ${earlier.clones.text.replaceAll("+", "\\+")}$`));
  assert.deepEqual(shown(root).clones, bothGroups);
  assert.equal(readFileSync(store(root, "triage.json"), "utf8"), "{}");

  // A verdict given now is withdrawn after scans too.
  await triage(root, "smells", "Order.__init__", "debt");
  await record(root);
  await record(root);
  assert.deepEqual(shown(root).smells, ["Invoice.__init__", "ship"]);
  assert.equal(await triage(root, "smells", "Order.__init__", "clear"),
               "marked clear: deep_nesting @ shop/orders.py::Order.__init__");
  assert.deepEqual(shown(root).smells, allSmells);
}

// Two clone groups over the same two files: the agent's scan gives each its copy, which ends its
// label, so `#copy` under [accept] keeps to its group when lines move; a copy's place picks its
// group in triage, and under [accept] hides nothing and tells the user the label to write.
{
  const root = repository("clones");
  const copies = JSON.parse(await record(root)).duplication.map((group) => group.copy);
  assert.equal(copies.length, 2);
  assert.ok(copies.every((copy) => /^[0-9a-f]{8}$/.test(copy)) && copies[0] !== copies[1], `${copies}`);
  for (const [index, copies_] of bothGroups.entries()) {
    for (const place of copies_) {
      writeFileSync(join(root, "ravlet.toml"), `[accept]\nduplication = ["./${place}"]\n`);
      const { clones, errors } = shownWithErrors(root);
      assert.deepEqual(clones, bothGroups, `accepting ./${place}`);
      assert.ok(errors.includes(`"./${place}" names a copy by its lines, which move, so it accepts no clone group; ` +
                                `the group with a copy there is named by its label ` +
                                `"clone x2: shop/export.py + shop/report.py #${copies[index]}"`), errors);
    }
  }
  writeFileSync(join(root, "ravlet.toml"), `[accept]\nduplication = ["#${copies[1]}"]\n`);
  assert.deepEqual(shown(root).clones, [bothGroups[0]]);
  const export_ = join(root, "shop", "export.py");
  const lines = readFileSync(export_, "utf8").split("\n");
  writeFileSync(export_, [...lines.slice(0, 12), ...Array(7).fill("# moved"), ...lines.slice(12)].join("\n"));
  assert.deepEqual(shown(root).clones, [bothGroups[0]], "the same group stays hidden after its copy moved");
  execFileSync("git", ["checkout", "-q", "--", "shop/export.py"], { cwd: root });

  cpSync(join(fixtureSource, "ravlet.toml"), join(root, "ravlet.toml"));
  const scan = JSON.parse(await record(root));
  const unknown = await call("tolvin_triage", { path: root, pillar: "duplication", match: "zzz", verdict: "debt" });
  const listed = unknown.text.replace("no 'duplication' finding matches 'zzz'; known: ", "").split(" | ");
  assert.equal(listed.length, 2, unknown.text);
  // The whole listed text picks its group; so does a copy as the agent's scan gives it.
  assert.equal(await triage(root, "duplication", listed[0], "debt"), `marked debt: ${listed[0].split(" at ")[0]}`);
  const [left] = shown(root).clones;
  assert.ok(left.includes(listed[1].split(" at ")[1]), `${listed[1]} stays`);
  const places = (found) => found.occurrences.map((copy) =>
    `${copy.file.slice(root.length + 1)}:${copy.start_row}-${copy.end_row}`);
  const copy = scan.duplication.find((found) => places(found)[0] === left[0]).occurrences[1];
  assert.equal(await triage(root, "duplication", `${copy.file}:${copy.start_row}-${copy.end_row}`, "debt"),
               `marked debt: ${listed[1].split(" at ")[0]}`);
  assert.deepEqual(shown(root).clones, []);
}

// Three classes with one set of typed fields. The build before the pairs had copies of their own
// gave all three the copy of the shared fields, so one label, and its ledger one entry.
const shared = {
  pillar: "duplication", print: fingerprint("shop/shapes.py", "2", "28a571a5"),
  label: { kind: "clone", arity: 2, files: "shop/shapes.py", copy: "28a571a5" }, class: { kind: "duplication" },
  text: "clone x2: shop/shapes.py #28a571a5",
};
function pairsRepository(name) {
  const root = repository(name);
  const fields = "    text: str\n    language: Optional[str]\n    dir: Optional[str]\n    class_: Optional[str]\n";
  writeFileSync(join(root, "shop", "shapes.py"), "from typing import Optional\n" +
                ["Text", "Name", "Value"].map((name) => `\n\nclass ${name}:\n${fields}`).join(""));
  writeStore(root, "last-scan.json",
             previousBaseline([shared], dayAgo, [], { version: "0.3.1+detectors.2", config: 6233774137128828494 }));
  return root;
}
const pairs = (report) => report.duplication.filter((group) => group.hint?.startsWith("class property overlap"));
const pairsShown = (root) => pairs(JSON.parse(pilk(root, "--json").stdout)).length;
const pairLabel = /^clone x2: shop\/shapes\.py #(?!28a571a5)[0-9a-f]{8}$/;

// Right after the upgrade, the label that build printed names the three pairs the scan finds.
{
  const root = pairsRepository("pairs-upgraded");
  const marked = (await triage(root, "duplication", "#28a571a5", "debt")).replace("marked debt: ", "").split(" | ");
  assert.equal(new Set(marked).size, 3, marked.join(" | "));
  for (const label of marked) assert.match(label, pairLabel);
  assert.equal(pairsShown(root), 0);
}

// A verdict that build stored for the label and its ledger's entry keep hiding and ageing the
// three, on both roads, as an accept text naming that copy does; clearing one pair withdraws the
// verdict and brings back all three.
{
  const root = pairsRepository("pairs");
  writeStore(root, "triage.json", JSON.stringify({
    [shared.print]: { verdict: "debt", pillar: "duplication", label: shared.text, ts: dayAgo, identity: 2,
                      detector: "duplication" },
  }, null, 2));
  assert.equal(pairsShown(root), 0, "the verdict hides the three pairs");
  const recorded = JSON.parse(await record(root));
  assert.deepEqual(pairs(recorded), [], "the agent's scan");
  assert.equal(recorded.duplication.length, 2, "the other clone groups stay");
  const ledger = JSON.parse(readFileSync(store(root, "last-scan.json"), "utf8")).branches.main.prints.duplication;
  const ages = Object.values(ledger).filter((aged) => aged.label.files === "shop/shapes.py");
  assert.equal(ages.length, 3);
  assert.ok(ages.every((aged) => aged.first_seen === dayAgo && aged.label.copy !== "28a571a5"), JSON.stringify(ages));

  const unknown = await call("tolvin_triage", { path: root, pillar: "duplication", match: "shapes.py zzz",
                                                verdict: "clear" });
  const hidden = unknown.text.replace(/^.*; known: /, "").split(" | ").map((item) => item.split(" at ")[0])
    .filter((label) => pairLabel.test(label));
  assert.equal(new Set(hidden).size, 3, unknown.text);
  assert.equal(await triage(root, "duplication", hidden[0], "clear"), `marked clear: ${hidden[0]} | ${shared.text}`);
  assert.equal(readFileSync(store(root, "triage.json"), "utf8"), "{}");
  assert.equal(pairsShown(root), 3);

  writeFileSync(join(root, "ravlet.toml"), '[accept]\nduplication = ["#28a571a5"]\n');
  assert.equal(pairsShown(root), 0, "the accept text hides the three pairs");
  assert.deepEqual(pairs(JSON.parse(await record(root))), [], "on the agent's road too");
}

// A configuration set aside by a typo: its scan finds none of the deep nestings the project's
// limit reports, and counts none of them as fixed; the baseline waits for the project's own.
{
  const root = repository("typo");
  await record(root);
  const baseline = readFileSync(store(root, "last-scan.json"), "utf8");
  writeFileSync(join(root, "ravlet.toml"), '[smells]\nmax_nesting = "2"\n');
  const setAside = await call("pilk_sniff", { path: root, diff: false, record: true });
  assert.equal(setAside.items, 2, "the answer says the configuration was set aside");
  assert.deepEqual(JSON.parse(setAside.text).smells, []);
  assert.equal(readFileSync(store(root, "last-scan.json"), "utf8"), baseline);
  cpSync(join(fixtureSource, "ravlet.toml"), join(root, "ravlet.toml"));
  await record(root);
  const value = JSON.parse(await tool("tolvin_report", { path: root }));
  assert.deepEqual(value.all_time.resolved_by_detector, {}, "nothing was fixed");
  assert.deepEqual(value.all_time.reintroduced_by_detector, {}, "nothing came back");
}

// The first scan recorded after the upgrade, on code nobody touched: the previous version's
// baseline holds a finding this version no longer reports and lacks one it reports again, yet
// nothing counts as fixed or new; the findings it reports become the baseline, and a real fix is
// counted from there.
{
  const root = repository("upgrade");
  const dropped = {
    pillar: "smells", print: fingerprint("long_function", "shop/orders.py", "ship"),
    label: { kind: "smell", smell: "long_function", file: "shop/orders.py", symbol: "ship" },
    class: { kind: "smell", smell: "long_function" },
  };
  const invoice = nesting("Invoice.__init__");
  writeStore(root, "last-scan.json", previousBaseline([earlier.ship, dropped], dayAgo, [invoice]));
  const figures = (value) => ({ resolved: value.all_time.resolved_by_detector,
                                reintroduced: value.all_time.reintroduced_by_detector,
                                precision: value.precision_by_detector });
  const before = figures(JSON.parse(await tool("tolvin_report", { path: root })));
  await record(root);
  await record(root);
  assert.deepEqual(figures(JSON.parse(await tool("tolvin_report", { path: root }))), before, "nothing fixed or new");
  const entry = JSON.parse(readFileSync(store(root, "last-scan.json"), "utf8")).branches.main;
  assert.equal(typeof entry.version, "string", "the baseline names the version that wrote it");
  assert.deepEqual(Object.values(entry.prints.smells).map((aged) => aged.label.symbol).sort(), [...allSmells].sort());
  assert.equal(entry.prints.smells[earlier.ship.print].first_seen, dayAgo, "a finding keeps its age");
  assert.deepEqual(entry.history, {});

  writeFileSync(join(root, "shop", "orders.py"),
                readFileSync(join(root, "shop", "orders.py"), "utf8").replace(/\ndef ship[^]*$/, "\n"));
  await record(root);
  const fixed = JSON.parse(await tool("tolvin_report", { path: root }));
  assert.deepEqual(Object.entries(fixed.all_time.resolved_by_detector).map(([key, stat]) => [key, stat.count]),
                   [["smells/deep_nesting", 1]], "the fix counts");
}

// A smell named as the reports print its file: after `ravlet pilk .` ("./shop/orders.py") and as
// the agent's scan gives it (absolute). A path outside the root names nothing, not even by its
// last names.
{
  const root = repository("spellings");
  const scan = JSON.parse(await record(root));
  const file = (symbol) => scan.smells.find((smell) => smell.symbol === symbol).file;
  assert.equal(file("ship"), join(root, "shop", "orders.py"));
  assert.equal(await triage(root, "smells", "./shop/orders.py::ship", "debt"),
               "marked debt: deep_nesting @ shop/orders.py::ship");
  assert.equal(await triage(root, "smells", `${file("Order.__init__")}::Order.__init__`, "debt"),
               "marked debt: deep_nesting @ shop/orders.py::Order.__init__");
  assert.equal(await triage(root, "smells", `deep_nesting @ ${root}/./shop/orders.py::Order`, "false_positive"),
               "marked false_positive: deep_nesting @ shop/orders.py::Order.__init__");
  const outside = [
    ["smells", `${join(work, "elsewhere")}/shop/orders.py::Invoice.__init__`],
    ["smells", "../elsewhere/shop/orders.py::Invoice.__init__"],
    ["duplication", `${join(work, "elsewhere")}/shop/export.py:1-12`],
    ["duplication", "../elsewhere/shop/export.py:1-12"],
  ];
  for (const [pillar, match] of outside) {
    const refused = await call("tolvin_triage", { path: root, pillar, match, verdict: "debt" });
    assert.equal(refused.failed, true, `${match}: ${refused.text}`);
    assert.ok(refused.text.startsWith(`no '${pillar}' finding matches '${match}'; known: `), refused.text);
  }
  assert.deepEqual(shown(root), { smells: ["Invoice.__init__"], clones: bothGroups });
  assert.match(await triage(root, "duplication", `${root}/shop/report.py:14-26`, "debt"), /^marked debt: clone x2: /);
  assert.deepEqual(shown(root).clones, [bothGroups[0]]);
}

await client.close();
rmSync(work, { recursive: true, force: true });
assert.ok(serverErrors.startsWith("ravlet MCP server running on stdio\n"), serverErrors);
console.log("verdict lifetime test: 1 passed, 0 failed");
