// A finding is recognised again however its root is spelled and wherever the checkout sits: an agent
// hands the server absolute paths, a user in the package types ".", and both reach one metrics
// store. Driven through the official MCP client, with the command line beside it.
// Usage: node root_spelling_test.mjs <ravlet binary> <package folder> [wine]
// With wine the Windows program runs under it, and the agent's spellings are the ones Windows
// editors hand over: the drive letter in either case, the verbatim form, the path in upper case.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { appendFileSync, cpSync, mkdirSync, mkdtempSync, realpathSync, renameSync, rmSync, symlinkSync,
         writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [binary, packageSource, wine] = process.argv.slice(2);
const work = realpathSync(mkdtempSync(join(tmpdir(), "ravlet-spelling-")));
const app = join(work, "x", "app");
cpSync(packageSource, app, { recursive: true });
mkdirSync(join(work, "x", "other"));
const git = (...args) =>
  execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@example.invalid", "-c", "commit.gpgsign=false", ...args],
               { cwd: app, stdio: "ignore" });
git("init", "-q", "-b", "main");
git("add", "-A");
git("commit", "-q", "-m", "fixture");

// Under wine the build machine's root is the drive Z:.
const native = (path) => (wine ? "Z:" + path.replaceAll("/", "\\") : path);
// A link of another name to the package; wine shows a link as a plain folder, so only Linux has one.
const link = join(work, "link");
if (!wine) symlinkSync(app, link);
const agentSpellings = (root) => wine
  ? [native(root), "z" + native(root).slice(1), "\\\\?\\" + native(root), native(root).toUpperCase()]
  : [root, root + "/", `${root}/../app`, root.replace("/x/", "/x/./"), link];
const environment = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith("RAVLET_")));

const transport = wine
  ? new StdioClientTransport({ command: wine, args: [binary, "mcp", "serve"], env: environment, stderr: "pipe" })
  : new StdioClientTransport({ command: binary, args: ["mcp", "serve"], env: environment, stderr: "pipe" });
let serverErrors = "";
transport.stderr?.on("data", (chunk) => { serverErrors += chunk; });
const client = new Client({ name: "ravlet-spelling-test", version: "1.0.0" });
await client.connect(transport);

async function tool(name, args) {
  const answer = await client.callTool({ name, arguments: args });
  assert.equal(answer.isError, false, `${name} ${JSON.stringify(args)}: ${answer.content[0].text}`);
  return answer.content.at(-1).text;
}

// What a report found, in the words of its labels' parts that never name a file.
const found = (report) => ({
  cycles: report.cycles.length,
  dead_code: report.dead_code.map((item) => `${item.module}::${item.symbol}`),
  duplication: report.duplication.length,
  smells: report.smells.map((item) => `${item.kind} ${item.symbol}`),
});
const everything = { cycles: 1, dead_code: ["app.b::unused", "app.a::run"], duplication: 1,
                     smells: ["mutated_parameter remember"] };
const triaged = { ...everything, duplication: 0, smells: [] };

const sniff = async (path, record = true) => found(JSON.parse(await tool("pilk_sniff", { path, diff: false, record })));
function pilk(cwd, root) {
  const command = wine ? [wine, [binary, "pilk", "--json", "--all", root]] : [binary, ["pilk", "--json", "--all", root]];
  const done = spawnSync(command[0], command[1], { cwd, env: environment, encoding: "utf8", timeout: 120_000 });
  assert.equal(done.status, 0, `pilk ${root} in ${cwd}: ${done.stderr}`);
  return found(JSON.parse(done.stdout));
}
const typedRoots = (parent) => [[join(parent, "app"), "."], [join(parent, "other"), wine ? "..\\app" : "../app"],
                                [parent, native(join(parent, "app"))]];

// Scans of an unchanged tree, recorded under every spelling: nothing was fixed.
for (const spelling of agentSpellings(app)) assert.deepEqual(await sniff(spelling), everything, spelling);
const value = JSON.parse(await tool("tolvin_report", { path: native(app) }));
assert.deepEqual(value.all_time.resolved_by_detector, {}, "nothing fixed between scans of one tree");
assert.deepEqual(value.all_time.reintroduced_by_detector, {});

// A file named from the root in any spelling of it: a copy's place under [accept] names the group
// with a copy there (and under wine the file in other letters too, as Windows names it), and
// triage takes a place or a label so written. The agent is handed the folder one way, and types it
// another.
const sep = wine ? "\\" : "/";
const below = (root, name) => `${root}${root.endsWith(sep) ? "" : sep}${name}`;
const places = agentSpellings(app).map((root) => below(root, "export.py:1-11"));
if (wine) places.push("EXPORT.PY:1-11");
const groupThere = new RegExp("names a copy by its lines, which move, so it accepts no clone group; the group with a " +
                              'copy there is named by its label "clone x2: export\\.py \\+ report\\.py #2e21810f", which ' +
                              "keeps to it$");
// Every answer built on the configuration says so: triage, which scans, names the group too; the
// value report, which does not, says that a scan does.
const noScanToName = new RegExp("names a copy by its lines, which move, so it accepts no clone group; a scan names the " +
                                "group with a copy there by its label, which keeps to it$");
for (const place of places) {
  writeFileSync(join(app, "ravlet.toml"), `[accept]\nduplication = ['${place}']\n`);
  const answers = [
    ["pilk_sniff", { path: native(app), diff: false, record: false }, groupThere],
    ["tolvin_triage", { path: native(app), pillar: "smells", match: "remember", verdict: "clear" }, groupThere],
    ["tolvin_report", { path: native(app) }, noScanToName],
  ];
  for (const [name, args, notice] of answers) {
    const answer = await client.callTool({ name, arguments: args });
    assert.equal(answer.isError, false, `${name} ${place}: ${answer.content.at(-1).text}`);
    assert.equal(answer.content.length, 2, `${name} ${place}`);
    assert.match(answer.content[0].text, notice, `${name} ${place}`);
  }
}
rmSync(join(app, "ravlet.toml"));
for (const root of agentSpellings(app)) {
  const picks = [["smells", below(root, "legacy.py::remember"), "mutated_parameter @ legacy.py::remember"],
                 ["duplication", below(root, "export.py:1-11"), "clone x2: export.py + report.py #2e21810f"]];
  for (const [pillar, match, label] of picks) {
    for (const verdict of ["debt", "clear"]) {
      assert.equal(await tool("tolvin_triage", { path: native(app), pillar, match, verdict }),
                   `marked ${verdict}: ${label}`);
    }
  }
}

// An accept text copied from the label that "ravlet pilk ." printed holds for the agent too.
writeFileSync(join(app, "ravlet.toml"), '[accept]\nsmells = ["mutated_parameter @ ./legacy.py::remember"]\n');
assert.deepEqual(await sniff(native(app), false), { ...everything, smells: [] }, "accepted through the agent");
rmSync(join(app, "ravlet.toml"));

// Verdicts given through the agent under one spelling hold for every other, on the command line too.
const [first, second] = agentSpellings(app);
assert.equal(await tool("tolvin_triage", { path: first, pillar: "smells", match: "remember", verdict: "debt" }),
             "marked debt: mutated_parameter @ legacy.py::remember");
assert.match(await tool("tolvin_triage", { path: first, pillar: "duplication", match: "export.py",
                                           verdict: "false_positive" }),
             /^marked false_positive: clone x2: export\.py \+ report\.py #[0-9a-f]{8}$/);
assert.deepEqual(await sniff(second, false), triaged, `triaged as ${first}, scanned as ${second}`);
for (const [cwd, root] of typedRoots(join(work, "x"))) assert.deepEqual(pilk(cwd, root), triaged, root);

// The gate, handed the folder through the link, names the modules after the folder too.
if (!wine) {
  appendFileSync(join(app, "b.py"), "\n\ndef also_unused():\n    return 2\n");
  const transcript = join(work, "transcript.jsonl");
  writeFileSync(transcript, JSON.stringify({ type: "assistant", message: { content: [
    { type: "tool_use", name: "Write", input: { file_path: join(link, "b.py"), content: "..." } }] } }) + "\n");
  const decision = JSON.parse(await tool("pilk_gate", { path: link, session_id: "link", transcript_path: transcript }));
  assert.equal(decision.decision, "block", JSON.stringify(decision));
  assert.match(decision.reason, /dead_code\/function app\.b::also_unused /, decision.reason);
  git("checkout", "--", "b.py");
}

// The checkout moves, and its verdicts with it.
renameSync(join(work, "x"), join(work, "moved"));
const moved = join(work, "moved", "app");
for (const [cwd, root] of typedRoots(join(work, "moved"))) assert.deepEqual(pilk(cwd, root), triaged, root);
assert.deepEqual(await sniff(native(moved), false), triaged, "the moved checkout through the agent");

await client.close();
rmSync(work, { recursive: true, force: true });
assert.equal(serverErrors, "ravlet MCP server running on stdio\n");
console.log("root spelling test: 1 passed, 0 failed");
