// Drives `ravlet mcp serve` with the official MCP client over stdio, as an agent would.
// Usage: node sdk_client_test.mjs <ravlet binary> <fixture root> [wine]
// With wine, the Windows program runs under it and is handed the fixture's Windows path.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [binary, fixtureSource, wine] = process.argv.slice(2);
// A copy outside this checkout, so that no enclosing repository adds a warning to the scan.
const work = mkdtempSync(join(tmpdir(), "ravlet-sdk-"));
const fixture = join(work, "fixture");
cpSync(fixtureSource, fixture, { recursive: true });
const transport = wine
  // wine needs its own settings (prefix, debug channels), which the client does not pass on by itself.
  ? new StdioClientTransport({ command: wine, args: [binary, "mcp", "serve"], env: { ...process.env }, stderr: "pipe" })
  : new StdioClientTransport({ command: binary, args: ["mcp", "serve"], stderr: "pipe" });
// Under wine the build machine's root is the drive Z:.
const inWindows = (path) => (wine ? "Z:" + path.replaceAll("/", "\\") : path);
const fixturePath = inWindows(fixture);
let serverErrors = "";
transport.stderr?.on("data", (chunk) => { serverErrors += chunk; });

const client = new Client({ name: "ravlet-client-test", version: "1.0.0" });
await client.connect(transport);
assert.deepEqual(client.getServerVersion(), { name: "ravlet", version: "0.3.1" });

const { tools } = await client.listTools();
assert.deepEqual(tools.map((tool) => tool.name), [
  "pilk_sniff", "get_configuration_summary", "pilk_gate", "pilk_explain", "tolvin_triage", "tolvin_report",
]);
assert.equal(tools[0].inputSchema.properties.diff.default, true);
assert.equal(tools[3].inputSchema.required, undefined);
// The gate judges what the session changed, committed or not; the uncommitted changes only without a transcript.
assert.match(tools[2].description, /judges the lines this agent session changed, read from its transcript, committed or not \(without a transcript_path, the uncommitted changes vs HEAD\)/);
// What that description relies on is declared: the hook passes both.
for (const name of ["session_id", "transcript_path"]) {
  assert.equal(tools[2].inputSchema.properties[name]?.type, "string", name);
}

const explained = await client.callTool({ name: "pilk_explain", arguments: { term: "cycles" } });
assert.equal(explained.isError, false);
const explanations = JSON.parse(explained.content[0].text);
assert.equal(explanations.length, 1);
assert.deepEqual(Object.keys(explanations[0]), ["term", "title", "explanation"]);
assert.equal(explanations[0].term, "cycles");

const scanned = await client.callTool({ name: "pilk_sniff", arguments: { path: fixturePath, diff: false } });
assert.equal(scanned.isError, false, scanned.content[0].text);
assert.equal(scanned.content.length, 1);
const report = JSON.parse(scanned.content[0].text);
assert.deepEqual(Object.keys(report), ["meta", "cycles", "dead_code", "boundaries", "duplication", "smells"]);
assert.deepEqual(report.meta, { mode: "full", boundaries_configured: false });
assert.equal(report.cycles.length, 1);

await assert.rejects(client.callTool({ name: "no_such_tool", arguments: {} }), /unknown tool: no_such_tool/);

// The diff scan's limit keeps the top findings of the changed lines, not the repository's top
// findings that happen to touch them.
{
  const repository = join(work, "repository");
  mkdirSync(join(repository, "app"), { recursive: true });
  const nested = "def big(x):\n    total = 0\n    for a in range(x):\n        if a % 2:\n            for b in range(a):\n" +
    "                if b % 3:\n                    total += b\n    return total\n";
  const small = "def small(y):\n    total = 0\n    for item in range(y):\n        if item % 2:\n" +
    "            total += item\n    return total\n";
  writeFileSync(join(repository, "app", "__init__.py"), "");
  writeFileSync(join(repository, "app", "core.py"), `${nested}\n\n${small}`);
  writeFileSync(join(repository, "main.py"), "from app.core import big, small\n\nprint(big(1), small(1))\n");
  writeFileSync(join(repository, "ravlet.toml"), "[smells]\nmax_cognitive = 2\n");
  const git = (...args) => execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@example.invalid", "-c",
                                                "commit.gpgsign=false", ...args], { cwd: repository, stdio: "ignore" });
  git("init", "-q", "-b", "main");
  // As Git for Windows sets it up: no executable bits to compare.
  git("config", "core.filemode", "false");
  git("add", "-A");
  git("commit", "-q", "-m", "start");
  writeFileSync(join(repository, "app", "core.py"), `${nested}\n\n${small.replace("\n", "\n    # odd items only\n")}`);
  const repositoryPath = inWindows(repository);
  const limited = await client.callTool({ name: "pilk_sniff",
                                          arguments: { path: repositoryPath, limit: 1, record: false } });
  const changed = JSON.parse(limited.content.at(-1).text);
  assert.equal(changed.meta.mode, "diff");
  assert.deepEqual(changed.smells.map((smell) => `${smell.kind} ${smell.symbol}`), ["high_cognitive_complexity small"]);
}

// An agent reads a file whose lines end in CR LF, as Windows writes them, as lines ending in line
// feeds, and writes its Edit's texts so: the gate finds the text and blocks on the agent's `helper`
// alone, not on the user's own uncommitted `older` beside it.
{
  const repository = join(work, "line-ends");
  mkdirSync(join(repository, "pkg"), { recursive: true });
  const committed = "from typing import Any\n\n\nVALUE = 1\n\n\ndef used(value: int) -> int:\n    return value\n";
  const helper = "VALUE = 1\n\n\ndef helper(value: Any) -> Any:\n    return value\n";
  const older = "\n\ndef older(value: Any) -> Any:\n    return value\n";
  const module = join(repository, "pkg", "values.py");
  writeFileSync(join(repository, "pkg", "__init__.py"), "");
  writeFileSync(join(repository, "main.py"),
                "from pkg.values import VALUE, helper, older, used\n\nprint(VALUE, helper(1), older(2), used(3))\n");
  writeFileSync(module, committed.replaceAll("\n", "\r\n"));
  const git = (...args) => execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@example.invalid", "-c",
                                                "commit.gpgsign=false", ...args], { cwd: repository, stdio: "ignore" });
  git("init", "-q", "-b", "main");
  git("config", "core.filemode", "false");
  git("add", "-A");
  git("commit", "-q", "-m", "start");
  writeFileSync(module, (committed.replace("VALUE = 1\n", helper) + older).replaceAll("\n", "\r\n"));
  const transcriptPath = join(work, "line-ends.jsonl");
  const edit = { type: "tool_use", name: "Edit",
                 input: { file_path: inWindows(module), old_string: "VALUE = 1\n", new_string: helper } };
  writeFileSync(transcriptPath, JSON.stringify({ type: "assistant", message: { content: [edit] } }) + "\n");
  const gated = await client.callTool({ name: "pilk_gate", arguments: {
    path: inWindows(repository), session_id: "line-ends", transcript_path: inWindows(transcriptPath) } });
  const decision = JSON.parse(gated.content[0].text);
  assert.equal(decision.decision, "block", gated.content[0].text);
  assert.equal(decision.reason.split(" Top findings: ")[1], `smell/loose_typing helper ${inWindows(module)}:7`);
}

// Under a temporary folder whose name is near the longest a plain Windows path holds, the copy of a
// file Git blames lies past that length: the gate still tells the teammate's merged lines from the
// agent's, blocks on the agent's `new` alone, and leaves no folder of its own there.
{
  const repository = join(work, "long-temp");
  let temporary = join(work, "temporary");
  while (inWindows(temporary).length + 41 <= 250) temporary = join(temporary, "t".repeat(40));
  mkdirSync(temporary, { recursive: true });
  mkdirSync(join(repository, "pkg"), { recursive: true });
  const start = "def used(items):\n    return len(items)\n";
  const limit = "LIMIT = 3\n\n\n";
  const fresh = "\n\ndef new(items):\n    items.append(2)\n";
  const module = join(repository, "pkg", "items.py");
  writeFileSync(join(repository, "pkg", "__init__.py"), "");
  writeFileSync(join(repository, "main.py"), "from pkg.items import new\n\nprint(new([]))\n");
  writeFileSync(module, start);
  const git = (who, ...args) => execFileSync("git", ["-c", `user.name=${who}`, "-c", `user.email=${who}@example.invalid`,
                                                     "-c", "commit.gpgsign=false", ...args],
                                             { cwd: repository, stdio: "ignore" });
  git("t", "init", "-q", "-b", "main");
  git("t", "config", "core.filemode", "false");
  git("t", "add", "-A");
  git("t", "commit", "-q", "-m", "start");
  // The session begins a second after every move so far.
  await new Promise((resolve) => setTimeout(resolve, 2100));
  const began = new Date((Math.floor(Date.now() / 1000) - 1) * 1000).toISOString();
  git("mate", "checkout", "-q", "-b", "mate");
  writeFileSync(module, limit + start);
  git("mate", "commit", "-q", "-a", "-m", "limit");
  git("t", "checkout", "-q", "main");
  writeFileSync(module, start + fresh);
  git("t", "commit", "-q", "-a", "-m", "new");
  git("t", "merge", "-q", "--no-edit", "mate");
  // A formatter's pass: the agent's text is gone, and the gate asks Git whose the lines are.
  writeFileSync(module, limit + start + fresh.replace("(items):", "(items) -> None:"));
  const transcriptPath = join(work, "long-temp.jsonl");
  const edit = { type: "tool_use", name: "Edit", input: { file_path: inWindows(module), old_string: "", new_string: fresh } };
  writeFileSync(transcriptPath, JSON.stringify({ type: "assistant", timestamp: began, message: { content: [edit] } }) + "\n");
  const env = { ...process.env, GIT_AUTHOR_NAME: "t", GIT_AUTHOR_EMAIL: "t@example.invalid", GIT_COMMITTER_NAME: "t",
                GIT_COMMITTER_EMAIL: "t@example.invalid" };
  // Wine hands a program it starts the temporary folder of its own settings: a Windows shell hands
  // on the one set before it.
  const server = wine
    ? new StdioClientTransport({ command: wine, env, stderr: "pipe", args: [
        "cmd", "/c", `set TMP=${inWindows(temporary)}&& set TEMP=${inWindows(temporary)}&& ${inWindows(binary)} mcp serve`] })
    : new StdioClientTransport({ command: binary, args: ["mcp", "serve"], stderr: "pipe", env: { ...env, TMPDIR: temporary } });
  const longClient = new Client({ name: "ravlet-client-test", version: "1.0.0" });
  await longClient.connect(server);
  const gated = await longClient.callTool({ name: "pilk_gate", arguments: {
    path: inWindows(repository), session_id: "long-temp", transcript_path: inWindows(transcriptPath) } });
  await longClient.close();
  const decision = JSON.parse(gated.content[0].text);
  assert.equal(decision.decision, "block", gated.content[0].text);
  assert.equal(decision.reason.split(" Top findings: ")[1], `smell/mutated_parameter new ${inWindows(module)}:8`,
               decision.reason);
  assert.deepEqual(readdirSync(temporary).filter((name) => name.startsWith("ravlet-")), []);
}

// A configuration set aside is named ahead of every answer built on it, in the command line's
// words, and once per call on the server's standard error.
writeFileSync(join(fixture, "ravlet.toml"), '[duplication]\nthreshold = "60"\n');
const setAside = `[ravlet] config: ${fixturePath}${wine ? "\\" : "/"}ravlet.toml: parsing ravlet.toml: ` +
  'duplication.threshold: invalid type: expected a non-negative integer, found string "60"';
for (const [name, args] of [["pilk_sniff", { path: fixturePath, diff: false }], ["tolvin_report", { path: fixturePath }]]) {
  const answer = await client.callTool({ name, arguments: args });
  assert.equal(answer.isError, false, name);
  assert.deepEqual(answer.content.map((item) => item.text.split("\n")[0]), [setAside, "{"], name);
}

await client.close();
rmSync(work, { recursive: true, force: true });
assert.match(serverErrors, /^ravlet MCP server running on stdio\n/);
assert.equal(serverErrors.split(setAside).length - 1, 2, serverErrors);
console.log("sdk client test: 1 passed, 0 failed");
