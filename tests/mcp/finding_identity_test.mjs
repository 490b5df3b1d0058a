// Two findings of one file are two findings on every road: the same smell in `Order.__init__` and
// in `Invoice.__init__`, two clone groups over the same two files, the unused `same` of two
// classes; and a finding of one serverless function's util.py stays that file's when a function
// folder beside it arrives or leaves. Driven through the official MCP client as an agent would,
// with the command line beside it.
// Usage: node finding_identity_test.mjs <ravlet binary> <fixture folder>
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [binary, fixtureSource] = process.argv.slice(2);
const work = realpathSync(mkdtempSync(join(tmpdir(), "ravlet-identity-")));
const repo = join(work, "shop-repo");
cpSync(fixtureSource, repo, { recursive: true });
const git = (...args) =>
  execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@example.invalid", "-c", "commit.gpgsign=false", ...args],
               { cwd: repo, stdio: "ignore" });
git("init", "-q", "-b", "main");
git("add", "-A");
git("commit", "-q", "-m", "fixture");
const environment = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith("RAVLET_")));

const transport = new StdioClientTransport({ command: binary, args: ["mcp", "serve"], env: environment, stderr: "pipe" });
let serverErrors = "";
transport.stderr?.on("data", (chunk) => { serverErrors += chunk; });
const client = new Client({ name: "ravlet-identity-test", version: "1.0.0" });
await client.connect(transport);

async function call(name, args) {
  const answer = await client.callTool({ name, arguments: args });
  return { failed: answer.isError, text: answer.content.at(-1).text };
}
async function tool(name, args) {
  const { failed, text } = await call(name, args);
  assert.equal(failed, false, `${name} ${JSON.stringify(args)}: ${text}`);
  return text;
}
function pilk(...args) {
  const done = spawnSync(binary, ["pilk", ...args], { cwd: repo, env: environment, encoding: "utf8", timeout: 120_000 });
  return { status: done.status, stdout: done.stdout, stderr: done.stderr };
}
const smells = (report) => report.smells.map((item) => `${item.kind} ${item.symbol}`);

// An agent nests one constructor deeply, then the other one of the same file as deeply.
const nested = (field) => `    def __init__(self, items):
        if items:
            try:
                with items:
                    if items.ready:
                        with items.lock:
                            self.${field} = items
            except ValueError:
                self.${field} = []
`;
const ordersPath = join(repo, "shop", "orders.py");
const orders = readFileSync(ordersPath, "utf8");
const plain = (field) => `    def __init__(self, items):\n        self.${field} = items\n`;
const [orderPart, invoicePart] = orders.split("class Invoice:");
const withOrderNested = orderPart.replace(plain("items"), nested("items")) + "class Invoice:" + invoicePart;
const withBothNested = withOrderNested.replace("class Invoice:\n" + plain("items"), "class Invoice:\n" + nested("items"));
assert.notEqual(withOrderNested, orders);
assert.notEqual(withBothNested, withOrderNested);

// The gate's session record: blocked on Order.__init__, it still blocks on the new Invoice.__init__.
writeFileSync(ordersPath, withOrderNested);
const firstBlock = JSON.parse(await tool("pilk_gate", { path: repo, session_id: "s1" }));
assert.equal(firstBlock.decision, "block");
assert.match(firstBlock.reason, /smell\/deep_nesting Order\.__init__ /);
writeFileSync(ordersPath, withBothNested);
const secondBlock = JSON.parse(await tool("pilk_gate", { path: repo, session_id: "s1" }));
assert.equal(secondBlock.decision, "block", "a new finding in a same-named method is not already blocked");
assert.match(secondBlock.reason, /^ravlet gate: 1 diff finding\(s\) need attention\./);
assert.match(secondBlock.reason, /smell\/deep_nesting Invoice\.__init__ /);
assert.equal(await tool("pilk_gate", { path: repo, session_id: "s1" }), "{}");

// Triage names one constructor, and only that one leaves the reports.
const full = JSON.parse(await tool("pilk_sniff", { path: repo, diff: false, record: true }));
assert.deepEqual(smells(full), ["deep_nesting Order.__init__", "deep_nesting Invoice.__init__"]);
assert.equal(await tool("tolvin_triage", { path: repo, pillar: "smells", match: "Order.__init__", verdict: "debt" }),
             "marked debt: deep_nesting @ shop/orders.py::Order.__init__");
assert.deepEqual(smells(JSON.parse(await tool("pilk_sniff", { path: repo, record: false }))),
                 ["deep_nesting Invoice.__init__"], "the agent's diff scan");
const newWarnings = pilk("--diff", "--fail-on-new", "warning", "--json");
assert.equal(newWarnings.status, 1, newWarnings.stderr);
assert.deepEqual(smells(JSON.parse(newWarnings.stdout)), ["deep_nesting Invoice.__init__"], "pilk --diff");
const blocked = JSON.parse(await tool("pilk_gate", { path: repo, session_id: "s2" }));
assert.match(blocked.reason, /^ravlet gate: 1 diff finding\(s\) need attention\..*Invoice\.__init__/);

// An accept text copied from the report names one method; one written against the labels of
// earlier versions, by the bare name, still hides every method of that name in the file.
const deadCodeSwitch = "[dead_code]\nunused_methods = true\n";
const accepting = (section, text) => writeFileSync(join(repo, "ravlet.toml"),
                                                   `${deadCodeSwitch}[accept]\n${section} = ["${text}"]\n`);
for (const text of ["shop/orders.py::Invoice.__init__", "deep_nesting @ shop/orders.py::__init__"]) {
  accepting("smells", text);
  const accepted = pilk("--diff", "--fail-on-new", "warning");
  assert.equal(accepted.status, 0, `${text}: ${accepted.stdout}`);
  assert.equal(await tool("pilk_gate", { path: repo, session_id: `accepted ${text}` }), "{}", text);
}
accepting("smells", "shop/orders.py::Order.__init__");
assert.equal(pilk("--diff", "--fail-on-new", "warning").status, 1, "accepting the triaged method leaves the other");

// Two clone groups over the same two files are two, and a verdict on one leaves the other.
const unknown = await call("tolvin_triage", { path: repo, pillar: "duplication", match: "zzz", verdict: "debt" });
assert.equal(unknown.failed, true);
const known = unknown.text.replace("no 'duplication' finding matches 'zzz'; known: ", "").split(" | ");
assert.equal(known.length, 2, unknown.text);
for (const item of known) {
  assert.match(item, /^clone x2: shop\/export\.py \+ shop\/report\.py #[0-9a-f]{8} at shop\/\w+\.py:\d+-\d+$/);
}
const [firstLabel] = known[0].split(" at ");
assert.equal(await tool("tolvin_triage", { path: repo, pillar: "duplication", match: firstLabel, verdict: "debt" }),
             `marked debt: ${firstLabel}`);
const afterClone = JSON.parse(await tool("pilk_sniff", { path: repo, diff: false, record: false }));
assert.equal(afterClone.duplication.length, 1, "the other clone group stays");

// The unused `same` of two classes of one module are two findings.
const methods = (report) => report.dead_code.map((item) => `${item.module}::${item.symbol}`);
accepting("dead_code", "shop.cart::Cart.same");
const deadCode = pilk("--json", "--all", "--dead-code");
assert.equal(deadCode.status, 0, deadCode.stderr);
assert.deepEqual(methods(JSON.parse(deadCode.stdout)), ["shop.cart::Basket.same"]);

// Three classes with one set of typed fields are three pairs over one file, each with a label of
// its own: a verdict on one pair leaves the other two.
const fields = "    text: str\n    language: Optional[str]\n    dir: Optional[str]\n    class_: Optional[str]\n";
const shapes = ["WoffMetadataText", "WoffMetadataExtensionName", "WoffMetadataExtensionValue"];
writeFileSync(join(repo, "shop", "shapes.py"),
              "from typing import Optional\n" + shapes.map((name) => `\n\nclass ${name}:\n${fields}`).join(""));
const pairs = (report) => report.duplication.filter((group) => group.hint?.startsWith("class property overlap"));
const shaped = JSON.parse(await tool("pilk_sniff", { path: repo, diff: false, record: true }));
assert.equal(pairs(shaped).length, 3);
assert.equal(new Set(pairs(shaped).map((group) => group.copy)).size, 3, "one #copy per pair");
const listed = await call("tolvin_triage", { path: repo, pillar: "duplication", match: "shapes.py zzz", verdict: "debt" });
assert.equal(listed.failed, true);
const pairLabels = listed.text.replace(/^.*; known: /, "").split(" | ").map((item) => item.split(" at ")[0])
  .filter((label) => label.startsWith("clone x2: shop/shapes.py #"));
assert.equal(new Set(pairLabels).size, 3, listed.text);
assert.equal(await tool("tolvin_triage", { path: repo, pillar: "duplication", match: pairLabels[1], verdict: "debt" }),
             `marked debt: ${pairLabels[1]}`);
const afterPair = pairs(JSON.parse(await tool("pilk_sniff", { path: repo, diff: false, record: false })));
assert.deepEqual(afterPair.map((group) => `#${group.copy}`).sort(),
                 pairLabels.filter((label) => label !== pairLabels[1]).map((label) => label.slice(-9)).sort());

// Functions that each keep a util.py in a folder without __init__.py. A verdict, an accept text and
// an age given to one of them stay with it when another function's folder arrives before it in
// path order and when it leaves; a text naming the bare `util` picks none of them.
const helpers = "def used_helper():\n    return 1\n\n\ndef unused_helper():\n    return 2\n";
const handler = "import util\n\n\ndef handle(event):\n    return util.used_helper()\n";
const addFunction = (name) => {
  mkdirSync(join(repo, "functions", name), { recursive: true });
  writeFileSync(join(repo, "functions", name, "util.py"), helpers);
  writeFileSync(join(repo, "functions", name, "handler.py"), handler);
};
addFunction("beta");
addFunction("gamma");
writeFileSync(join(repo, "ravlet.toml"), '[accept]\ndead_code = ["functions.gamma.util::unused_helper"]\n');
git("add", "-A");
git("commit", "-q", "-m", "functions");
const helperFindings = (report) => report.dead_code.filter((item) => item.symbol === "unused_helper")
  .map((item) => `${item.module}::${item.symbol}`);
const recorded = async () => helperFindings(JSON.parse(await tool("pilk_sniff", { path: repo, diff: false, record: true })));
assert.deepEqual(await recorded(), ["functions.beta.util::unused_helper"]);
assert.equal(await tool("tolvin_triage", { path: repo, pillar: "dead_code", match: "functions.beta.util::unused_helper",
                                           verdict: "false_positive" }),
             "marked false_positive: functions.beta.util::unused_helper (function)");
const bare = await call("tolvin_triage", { path: repo, pillar: "dead_code", match: "util::unused_helper", verdict: "debt" });
assert.equal(bare.failed, true);
assert.match(bare.text, /^no 'dead_code' finding matches 'util::unused_helper'; known: /);

// The branch's ledger as a week of scans left it.
const ledgerPath = join(repo, ".ravlet", "local-metrics", "last-scan.json");
const weekAgo = Math.floor(Date.now() / 1000) - 7 * 86400;
const ledger = JSON.parse(readFileSync(ledgerPath, "utf8"));
for (const aged of Object.values(ledger.branches.main.prints.dead_code)) aged.first_seen = weekAgo;
writeFileSync(ledgerPath, JSON.stringify(ledger));
const helperAges = () => Object.fromEntries(
  Object.values(JSON.parse(readFileSync(ledgerPath, "utf8")).branches.main.prints.dead_code)
    .filter((aged) => aged.label.symbol === "unused_helper")
    .map((aged) => [aged.label.module, aged.first_seen === weekAgo ? "a week" : "new"]));

for (const step of ["alpha arrives", "alpha leaves"]) {
  if (step === "alpha arrives") addFunction("alpha");
  else rmSync(join(repo, "functions", "alpha"), { recursive: true, force: true });
  const expected = step === "alpha arrives" ? ["functions.alpha.util::unused_helper"] : [];
  assert.deepEqual(await recorded(), expected, `${step}: the agent's scan`);
  const commandLine = pilk("--json", "--all", "--dead-code", ".");
  assert.equal(commandLine.status, 0, commandLine.stderr);
  assert.deepEqual(helperFindings(JSON.parse(commandLine.stdout)), expected, `${step}: the command line`);
  const gate = await tool("pilk_gate", { path: repo, session_id: step });
  if (step === "alpha arrives") {
    assert.match(gate, /dead_code\/function functions\.alpha\.util::unused_helper /, gate);
    assert.doesNotMatch(gate, /functions\.(beta|gamma)\.util::unused_helper/, gate);
  } else {
    assert.equal(gate, "{}");
  }
  assert.deepEqual(helperAges(), {
    "functions.beta.util": "a week", "functions.gamma.util": "a week",
    ...(step === "alpha arrives" ? { "functions.alpha.util": "new" } : {}),
  }, `${step}: the ledger's ages`);
}

// A match that is a whole label marks that finding alone.
writeFileSync(join(repo, "util.py"), helpers);
writeFileSync(join(repo, "runner.py"), handler);
assert.deepEqual(await recorded(), ["util::unused_helper"]);
assert.equal(await tool("tolvin_triage", { path: repo, pillar: "dead_code", match: "util::unused_helper (function)",
                                           verdict: "debt" }),
             "marked debt: util::unused_helper (function)");

await client.close();
rmSync(work, { recursive: true, force: true });
assert.equal(serverErrors, "ravlet MCP server running on stdio\n");
console.log("finding identity test: 1 passed, 0 failed");
