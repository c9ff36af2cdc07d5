// The fleet end to end: a real Prometheus (Debian's) scrapes the agents of N cabins (10 in
// the test command), each cabin in a network namespace of its own joined to the server's
// by a veth pair: a module simulator, a host driving the library, the cabin agent. Only
// addresses of 127.0.0.0/8 are used (route_localnet lets them cross the veth pairs). A few
// cabins get faults; Prometheus must show each on the right cabin and module, its alert
// must fire, the other cabins must stay clean; a bundle of the faulty cabin must hold the
// frames around its fault; then the fleet page in headless Chromium. Everything is made by
// this process and ends with it (the children die with it: setpriv --pdeathsig).
//
// Environment: ZRN_SIM, ZRN_HOST, ZRN_AGENT, ZRN_FLEET, ZRN_CAPTURE (programs), ZRN_CABIN_INI,
// ZRN_PROMETHEUS_DIR (deploy/prometheus), ZRN_ARTEFACTS (screenshots), ZRN_PLAYWRIGHT;
// ZRN_FLEET_CABINS (default 10); ZRN_FLEET_BENCH=1 measures instead of injecting faults
// (bench/fleet.sh).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, execFileSync} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {createRequire} from 'node:module';

const env = process.env;
const N = Number(env.ZRN_FLEET_CABINS || 10);
const BENCH = env.ZRN_FLEET_BENCH === '1';
const AGENT_PORT = 9612;
const DIAG_PORT = 1518;
const SERVER_ADDR = '127.1.0.1';
const cabinName = (i) => `c${String(i).padStart(2, '0')}`;
const cabinAddr = (i) => `127.1.${i}.2`;

// The faults, by cabin number (the others stay clean). Module indexes are the
// configuration's (IP_n); the simulator numbers them the same way.
const FAULTS = BENCH ? {} : {
  3: {what: 'drop', sim: ['--drop', '1', '0.3']},  // PEDALS drops 30 % of its answers
  5: {what: 'silent', sim: ['--silent', '0']},     // DASHBOARD answers nothing
  7: {what: 'stopped'},                            // the host gets SIGSTOP: the agent's safety net takes over
  8: {what: 'hung'},                               // the host stops writing, the library runs on
  9: {what: 'agent'},                              // the agent is killed
};

// The example cabin (examples/cabin.ini: DASHBOARD, PEDALS, PLATFORM and a FAKE module),
// with the host watchdog, the diagnostics channel for the agent, and the low-CPU wait so
// that ten cabins share a small machine.
const cabinIni = fs.readFileSync(env.ZRN_CABIN_INI, 'latin1').replace(/^\[OTHER_SETTINGS\]$/m,
  `[OTHER_SETTINGS]\nHOST_TIMEOUT=500\nDIAGNOSTICS_PORT=${DIAG_PORT}\nLOW_CPU_WAIT=true`);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Polls fn until it returns a truthy value, at most ms; the timeout's error says what was
// awaited and what fn last noted (note(x) inside fn) or threw.
async function until(what, fn, ms) {
  const end = Date.now() + ms;
  let last;
  const note = (x) => { last = x; };
  for (;;) {
    try {
      const v = await fn(note);
      if (v) return v;
    } catch (e) {
      last = e.message;
    }
    if (Date.now() > end) throw new Error(`timed out after ${ms / 1000} s waiting for ${what} (last: ${JSON.stringify(last)})`);
    await sleep(500);
  }
}
const run = (cmd, args) => execFileSync(cmd, args, {stdio: ['ignore', 'pipe', 'pipe']}).toString();
const runv = (argv) => run(argv[0], argv.slice(1));

function canMakeNamespaces() {
  if (!process.getuid || process.getuid() !== 0) return 'not root: no network namespaces';
  for (const t of ['ip', 'unshare', 'nsenter', 'setpriv']) {
    try { run('sh', ['-c', `command -v ${t}`]); } catch { return `no ${t} (Debian iproute2, util-linux)`; }
  }
  try { run('ip', ['link', 'add', 'zrnprobe0', 'type', 'veth', 'peer', 'name', 'zrnprobe1']); } catch (e) {
    return 'cannot make veth pairs here: ' + e.message;
  }
  run('ip', ['link', 'del', 'zrnprobe0']);
  return '';
}

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try { return run('sh', ['-c', `command -v ${name}`]).trim(); } catch { /* next */ }
  }
  return '';
}

// Every child, so that the end (or a failure) stops them all.
const children = new Set();
function start(name, argv, opts = {}) {
  const p = spawn('setpriv', ['--pdeathsig', 'KILL', '--', ...argv], {cwd: opts.cwd, stdio: ['ignore', 'pipe', 'pipe']});
  p.out = '';
  p.stdout.on('data', (d) => { if (p.out.length < 1e6) p.out += d; });
  p.stderr.on('data', (d) => { if (p.out.length < 1e6) p.out += d; });
  p.label = name;
  p.ended = new Promise((r) => p.on('exit', (code, sig) => { p.exitCode_ = code ?? sig; r(); }));
  children.add(p);
  return p;
}
async function stopAll() {
  for (const p of children) { try { p.kill('SIGCONT'); p.kill('SIGTERM'); } catch { /* gone */ } }
  await Promise.race([Promise.all([...children].map((p) => p.ended)), sleep(3000)]);
  for (const p of children) { try { p.kill('SIGKILL'); } catch { /* gone */ } }
  await Promise.race([Promise.all([...children].map((p) => p.ended)), sleep(2000)]);
  children.clear();
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const {port} = s.address(); s.close(() => resolve(port)); });
  });
}

function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, {headers, timeout: 5000}, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks)}));
    });
    req.on('timeout', () => req.destroy(new Error(`no answer from ${url}`)));
    req.on('error', reject);
  });
}

// In the server's namespace (this process's, made by tools/isolated.sh) and in each
// cabin's, 127.0.0.0/16 stays the loopback's and 127.1.0.0/16 goes through the veth pairs.
// The narrower route keeps 127.0.0.1 as the source of what goes to the simulated modules
// (without it, a datagram to 127.0.0.2 would come from 127.0.0.2, and the module answer
// itself).
function narrowLoopback(nsenter = []) {
  const sh = [
    'set -e',
    'ip link set lo up',
    'for f in /proc/sys/net/ipv4/conf/*/route_localnet; do echo 1 > $f; done',
    'ip route replace local 127.0.0.0/16 dev lo table local src 127.0.0.1',
    'ip route del local 127.0.0.0/8 dev lo table local',
  ];
  return [...nsenter, 'sh', '-c', sh.join('\n')];
}

class Cabin {
  constructor(i, root) {
    this.i = i;
    this.name = cabinName(i);
    this.addr = cabinAddr(i);
    this.dir = path.join(root, this.name);
    this.token = `fleet-test-token-${this.name}`;
    this.fault = FAULTS[i];
    fs.mkdirSync(this.dir);
    fs.writeFileSync(path.join(this.dir, 'cabin.ini'), cabinIni);
  }

  // The namespace lives as long as its holder; the veth pair goes with it.
  async makeNetwork() {
    this.holder = start(`${this.name} namespace`, ['unshare', '-n', '--', 'sleep', '900']);
    const ns = `/proc/${this.holder.pid}/ns/net`;
    await until(`${this.name}'s namespace`, () => {
      try { return fs.readlinkSync(ns) !== fs.readlinkSync('/proc/self/ns/net'); } catch { return false; }
    }, 10000);
    this.enter = ['nsenter', `--net=${ns}`, '--'];
    const veth = `zc${this.i}`;
    run('ip', ['link', 'add', veth, 'type', 'veth', 'peer', 'name', 'eth0', 'netns', String(this.holder.pid)]);
    run('sh', ['-c', [
      `echo 1 > /proc/sys/net/ipv4/conf/${veth}/route_localnet`,
      `ip link set ${veth} up`,
      `ip route add ${this.addr}/32 dev ${veth} src ${SERVER_ADDR}`].join(' && ')]);
    runv(narrowLoopback(this.enter));
    runv([...this.enter, 'sh', '-c', [
      'set -e',
      'echo 1 > /proc/sys/net/ipv4/conf/eth0/route_localnet',
      `ip addr add ${this.addr}/32 dev eth0`,
      'ip link set eth0 up',
      `ip route add ${SERVER_ADDR}/32 dev eth0 src ${this.addr}`].join('\n')]);
  }

  startSimulator() {
    const faults = this.fault && this.fault.sim ? this.fault.sim : [];
    this.sim = start(`${this.name} simulator`, [...this.enter, env.ZRN_SIM, 'cabin.ini', '--seconds', '600', ...faults],
      {cwd: this.dir});
  }

  startHostAndAgent() {
    this.host = start(`${this.name} host`, [...this.enter, env.ZRN_HOST, 'cabin.ini', '600'], {cwd: this.dir});
    fs.writeFileSync(path.join(this.dir, 'token'), this.token + '\n', {mode: 0o600});
    this.agent = start(`${this.name} agent`, [...this.enter, env.ZRN_AGENT, '--cabin', this.name,
      '--channel', `127.0.0.1:${DIAG_PORT}`, '--http', `${this.addr}:${AGENT_PORT}`, '--token-file', 'token',
      '--config', 'cabin.ini', '--safety-net'], {cwd: this.dir});
  }

  target() { return {targets: [`${this.addr}:${AGENT_PORT}`], labels: {cabin: this.name}}; }
}

// The shipped configuration with a 1 s scrape, and the shipped rules with every `for:`
// shortened to 2 s so that the test does not wait out the defaults (their timing has its
// own unit tests, tests/fleet/alerts_test.yml).
function prometheusFiles(dir, cabins) {
  const shipped = env.ZRN_PROMETHEUS_DIR;
  const config = fs.readFileSync(path.join(shipped, 'prometheus.yml'), 'utf8')
    .replace(/scrape_interval: \S+/, 'scrape_interval: 1s')
    .replace(/scrape_timeout: \S+/, 'scrape_timeout: 900ms')
    .replace(/evaluation_interval: \S+/, 'evaluation_interval: 1s')
    .replace(/refresh_interval: \S+/, 'refresh_interval: 1s');
  assert.match(config, /scrape_interval: 1s/);
  fs.writeFileSync(path.join(dir, 'prometheus.yml'), config);
  const rules = fs.readFileSync(path.join(shipped, 'zrntelvo-alerts.yml'), 'utf8').replace(/for: \S+/g, 'for: 2s');
  fs.writeFileSync(path.join(dir, 'zrntelvo-alerts.yml'), rules);
  fs.mkdirSync(path.join(dir, 'cabins'));
  fs.writeFileSync(path.join(dir, 'cabins', 'fleet.yml'), JSON.stringify(cabins.map((c) => c.target()), null, 1));
}

function cpuSeconds(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(f[11]) + Number(f[12])) / 100;  // utime + stime, in ticks of 1/100 s
}
function residentKb(pid) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
  return m ? Number(m[1]) : 0;
}

// The entries of a tar.gz, by name.
function untar(gz) {
  const tar = zlib.gunzipSync(gz);
  const files = {};
  for (let at = 0; at + 512 <= tar.length;) {
    const name = tar.subarray(at, at + 100).toString('latin1').replace(/\0.*$/s, '');
    if (!name) break;
    const prefix = tar.subarray(at + 345, at + 500).toString('latin1').replace(/\0.*$/s, '');
    const size = parseInt(tar.subarray(at + 124, at + 136).toString('latin1').replace(/\0.*$/s, '').trim() || '0', 8);
    files[prefix ? `${prefix}/${name}` : name] = tar.subarray(at + 512, at + 512 + size);
    at += 512 + Math.ceil(size / 512) * 512;
  }
  return files;
}

test(`a fleet of ${N} cabins watched by Prometheus`, {timeout: (BENCH ? 600 : 170 + Number(env.ZRN_FLEET_SCREENSHOT_WAIT || 0)) * 1000}, async (t) => {
  const why = canMakeNamespaces();
  if (why) return t.skip(why);
  // A run killed outright (SIGKILL: its children die with it) leaves its folder; the next
  // run removes the folders of runs whose process is gone.
  for (const d of fs.readdirSync(os.tmpdir())) {
    const m = d.match(/^zrn-fleet-(\d+)-/);
    if (m && !fs.existsSync(`/proc/${m[1]}`)) fs.rmSync(path.join(os.tmpdir(), d), {recursive: true, force: true});
  }
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `zrn-fleet-${process.pid}-`));
  let browser;
  const cleanup = async () => {
    if (browser) await browser.close().catch(() => {});
    browser = null;
    await stopAll();
    fs.rmSync(root, {recursive: true, force: true});
  };
  t.after(cleanup);
  for (const s of ['SIGTERM', 'SIGINT']) process.once(s, () => cleanup().then(() => process.exit(1)));

  runv(narrowLoopback());
  run('ip', ['addr', 'add', `${SERVER_ADDR}/32`, 'dev', 'lo']);
  const cabins = [];
  for (let i = 1; i <= N; ++i) cabins.push(new Cabin(i, root));
  for (const c of cabins) await c.makeNetwork();
  for (const c of cabins) c.startSimulator();
  await until('the simulators listening', () => cabins.every((c) => /modules from/.test(c.sim.out)), 20000);
  for (const c of cabins) c.startHostAndAgent();

  const promDir = path.join(root, 'prometheus');
  fs.mkdirSync(promDir);
  prometheusFiles(promDir, cabins);
  const promPort = await freePort();
  const promUrl = `http://127.0.0.1:${promPort}`;
  const prom = start('prometheus', ['prometheus', `--config.file=${path.join(promDir, 'prometheus.yml')}`,
    `--storage.tsdb.path=${path.join(promDir, 'data')}`, `--web.listen-address=127.0.0.1:${promPort}`,
    '--log.level=warn'], {cwd: promDir});
  const api = async (p) => {
    const r = await get(promUrl + p);
    const j = JSON.parse(r.body.toString());
    if (j.status !== 'success') throw new Error(`${p}: ${j.error}`);
    return j.data;
  };
  const query = async (q) => (await api('/api/v1/query?query=' + encodeURIComponent(q))).result;
  const byCabin = (rows) => Object.fromEntries(rows.map((r) => [r.metric.cabin, Number(r.value[1])]));
  const firing = async () => (await api('/api/v1/alerts')).alerts.filter((a) => a.state === 'firing');
  const diagnose = () => [...children].filter((p) => p.exitCode_ !== undefined)
    .map((p) => `${p.label} ended (${p.exitCode_}): ${p.out.slice(-400)}`).join('\n');

  await until('Prometheus ready', async () => (await get(promUrl + '/-/ready')).status === 200, 30000)
    .catch((e) => { throw new Error(`${e.message}\n${prom.out}`); });

  await t.test('every cabin is scraped, runs and links its modules', async () => {
    await until(`${N} cabins up, reporting and started, their modules linked`, async (note) => {
      const up = byCabin(await query('up{job="zrntelvo"} == 1'));
      const started = byCabin(await query('zrntelvo_started == 1 and on (cabin) zrntelvo_up == 1'));
      const linked = await query('count by (cabin) (zrntelvo_module_linked{name=~"DASHBOARD|PEDALS|PLATFORM"} == 1)');
      const need = cabins.filter((c) => !(c.fault && c.fault.sim));
      const ok = Object.keys(up).length === N && Object.keys(started).length === N &&
        need.every((c) => byCabin(linked)[c.name] === 3);
      note({up: Object.keys(up).length, started: Object.keys(started).length, diag: diagnose()});
      return ok;
    }, 60000);
  });

  if (BENCH) {
    await t.test('per cabin: agent CPU and memory, scrape bytes, series', async () => {
      await sleep(5000);
      const cpu0 = cabins.map((c) => cpuSeconds(c.agent.pid));
      const t0 = Date.now();
      await sleep(20000);
      const cpu = cabins.map((c, k) => (cpuSeconds(c.agent.pid) - cpu0[k]) / ((Date.now() - t0) / 1000));
      const rss = cabins.map((c) => residentKb(c.agent.pid));
      const scrape = await get(`http://${cabins[0].addr}:${AGENT_PORT}/metrics`);
      const series = byCabin(await query('count by (cabin) ({job="zrntelvo"})'));
      const tsdb = await api('/api/v1/status/tsdb');
      const self = (await get(promUrl + '/metrics')).body.toString();
      const figure = (name) => Number((self.match(new RegExp(`^${name} (\\S+)`, 'm')) || [])[1]);
      const mean = (a) => a.reduce((x, y) => x + y, 0) / a.length;
      const report = {
        cabins: N,
        agentCpuPercent: {mean: +(100 * mean(cpu)).toFixed(2), max: +(100 * Math.max(...cpu)).toFixed(2)},
        agentResidentKb: {mean: Math.round(mean(rss)), max: Math.max(...rss)},
        scrapeBytesPerCabin: {plain: scrape.body.length, gzip: zlib.gzipSync(scrape.body).length},
        seriesPerCabin: {mean: +mean(Object.values(series)).toFixed(1), max: Math.max(...Object.values(series))},
        prometheus: {headSeries: tsdb.headStats.numSeries, residentBytes: figure('process_resident_memory_bytes'),
          heapInuseBytes: figure('go_memstats_heap_inuse_bytes')},
      };
      console.log('FLEET-BENCH ' + JSON.stringify(report));
      assert.equal(Object.keys(series).length, N);
      // The targets bench/fleet.sh states: a benchmark run fails when one is missed.
      const targets = [
        ['agent CPU, % of a core', report.agentCpuPercent.max, 1],
        ['agent resident, MB', report.agentResidentKb.max / 1024, 16],
        ['scrape, kB plain', report.scrapeBytesPerCabin.plain / 1024, 64],
      ];
      for (const [what, v, most] of targets)
        console.log(`FLEET-BENCH ${what}: ${v.toFixed(2)} (target under ${most}): ${v < most ? 'met' : 'MISSED'}`);
      assert.deepEqual(targets.filter(([, v, most]) => !(v < most)).map(([what]) => what), []);
    });
    return;
  }

  // The faults that come after the start.
  const c = (i) => cabins[i - 1];
  c(7).host.kill('SIGSTOP');
  c(8).host.kill('SIGUSR1');
  c(9).agent.kill('SIGKILL');

  await t.test('each fault shows on its cabin and module, its alert fires', async () => {
    const expected = [
      {alert: 'ZrntelvoModuleLoss', cabin: c(3).name, name: 'PEDALS'},
      {alert: 'ZrntelvoModuleDown', cabin: c(5).name, name: 'DASHBOARD'},
      {alert: 'ZrntelvoLibrarySilent', cabin: c(7).name},
      {alert: 'ZrntelvoSafetyNetActive', cabin: c(7).name},
      {alert: 'ZrntelvoHeldSafe', cabin: c(8).name},
      {alert: 'ZrntelvoCabinDown', cabin: c(9).name},
    ];
    const alerts = await until('every expected alert firing', async (note) => {
      const a = await firing();
      const missing = expected.filter((e) => !a.some((x) => x.labels.alertname === e.alert &&
        x.labels.cabin === e.cabin && (!e.name || x.labels.name === e.name)));
      note({missing, diag: diagnose()});
      return missing.length === 0 && a;
    }, 60000);

    const loss = await query(`rate(zrntelvo_module_answers_lost_total{cabin="${c(3).name}"}[1m])
      / rate(zrntelvo_module_frames_sent_total{cabin="${c(3).name}"}[1m])`);
    const one = (rows, n) => {
      const r = rows.find((x) => x.metric.name === n);
      assert.ok(r, `no series of module ${n} in ${JSON.stringify(rows.map((x) => x.metric))}`);
      return Number(r.value[1]);
    };
    const lossOf = (n) => one(loss, n);
    assert.ok(lossOf('PEDALS') > 0.15 && lossOf('PEDALS') < 0.5, `PEDALS loss ${lossOf('PEDALS')}`);
    assert.ok(lossOf('DASHBOARD') < 0.05, `DASHBOARD loss ${lossOf('DASHBOARD')} beside it`);
    const linked = await query(`zrntelvo_module_linked{cabin="${c(5).name}"}`);
    const linkOf = (n) => one(linked, n);
    assert.equal(linkOf('DASHBOARD'), 0);
    assert.equal(linkOf('PEDALS'), 1);
    assert.equal(byCabin(await query('up{job="zrntelvo"}'))[c(9).name], 0);
    assert.equal(byCabin(await query('zrntelvo_up'))[c(7).name], 0);

    // The clean cabins: no alert of any fault. Round trips are the machine's, not the
    // cabin's, on a busy test machine: that alert is left out here.
    const faulty = new Set(Object.keys(FAULTS).map((i) => cabinName(Number(i))));
    const stray = alerts.filter((a) => !faulty.has(a.labels.cabin) && a.labels.alertname !== 'ZrntelvoRoundTripSlow');
    assert.deepEqual(stray.map((a) => `${a.labels.alertname} ${a.labels.cabin} ${a.labels.name || ''}`), []);
    // Nor any other alert on the faulty cabins than their own.
    const own = {3: ['ZrntelvoModuleLoss'], 5: ['ZrntelvoModuleDown'], 7: ['ZrntelvoLibrarySilent', 'ZrntelvoSafetyNetActive'],
      8: ['ZrntelvoHeldSafe'], 9: ['ZrntelvoCabinDown']};
    for (const [i, names] of Object.entries(own)) {
      const other = alerts.filter((a) => a.labels.cabin === cabinName(Number(i)) && !names.includes(a.labels.alertname) &&
        a.labels.alertname !== 'ZrntelvoRoundTripSlow');
      assert.deepEqual(other.map((a) => a.labels.alertname), [], `cabin ${cabinName(Number(i))}`);
    }
  });

  await t.test("a bundle of the dropping cabin holds the frames around its fault", async () => {
    const url = `http://${c(3).addr}:${AGENT_PORT}/api/bundle`;
    assert.equal((await get(url)).status, 401, 'a bundle without the token');
    const r = await get(url, {'X-Token': c(3).token});
    assert.equal(r.status, 200, r.body.toString().slice(0, 200));
    const files = untar(r.body);
    const pcapName = Object.keys(files).find((n) => n.endsWith('.pcap'));
    assert.ok(pcapName, `no capture in the bundle: ${Object.keys(files).join(', ')}`);
    const pcap = path.join(root, 'bundle.pcap');
    fs.writeFileSync(pcap, files[pcapName]);
    const cap = JSON.parse(run(env.ZRN_CAPTURE, [pcap]));
    const dash = cap.addresses['127.0.0.2'], pedals = cap.addresses['127.0.0.3'];
    assert.ok(cap.span > 5 && cap.span <= 65, `the capture spans ${cap.span} s: ${JSON.stringify(cap)}`);
    assert.ok(pedals && pedals.to > 300, `frames to PEDALS: ${JSON.stringify(cap)}`);
    const answered = pedals.from / pedals.to;
    assert.ok(answered > 0.5 && answered < 0.85, `PEDALS answered ${answered} of its frames`);
    assert.ok(dash.from / dash.to > 0.95, `DASHBOARD answered ${dash.from / dash.to} of its frames`);
  });

  await t.test('the fleet page shows every cabin, the faulty ones coloured, links working', async (tt) => {
    const exe = chromiumPath();
    if (!exe) return tt.skip('no chromium on PATH (Debian package chromium)');
    const {chromium} = createRequire(import.meta.url)(env.ZRN_PLAYWRIGHT || 'playwright-core');
    const fleet = start('fleet page', [env.ZRN_FLEET, promUrl, '--http', '127.0.0.1:0', '--refresh', '1']);
    const url = await until('the fleet page URL', () => (fleet.out.match(/fleet page: (http\S+)/) || [])[1], 10000);
    const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-sandbox'];
    browser = await chromium.launchPersistentContext(path.join(root, 'profile'),
      {executablePath: exe, args, headless: true, viewport: {width: 1500, height: 900}});
    const page = await browser.newPage();
    await page.goto(url);
    const want = {3: ['warning'], 5: ['fault'], 7: ['fault'], 8: ['fault'], 9: ['down']};
    const rows = await until('every cabin listed with its status', async (note) => {
      const seen = await page.evaluate(() => [...document.querySelectorAll('#fleet tbody tr')].map((r) => ({
        cabin: r.dataset.cabin, status: r.dataset.status, bg: getComputedStyle(r.cells[0]).backgroundColor,
        worst: r.querySelector('.worst').dataset.module || '', dashboard: r.querySelector('a.dashboard')?.href,
        bundle: r.querySelector('a.bundle')?.href, alerts: [...r.querySelectorAll('.alert')].map((a) => a.dataset.alert)})));
      note(seen.map((r) => [r.cabin, r.status, r.alerts]));
      return seen.length === N && seen.every((r, k) => (want[k + 1] || ['ok', 'warning']).includes(r.status)) && seen;
    }, 30000);
    assert.deepEqual(rows.map((r) => r.cabin), cabins.map((x) => x.name));
    const plain = rows.find((r, k) => !want[k + 1] && r.status === 'ok');
    for (const [i] of Object.entries(want)) {
      const r = rows[Number(i) - 1];
      assert.notEqual(r.bg, plain ? plain.bg : 'rgba(0, 0, 0, 0)', `${r.cabin} (${r.status}) is not coloured`);
    }
    assert.ok(rows[2].alerts.includes('ZrntelvoModuleLoss') && rows[2].worst === '1', JSON.stringify(rows[2]));
    assert.ok(rows[4].alerts.includes('ZrntelvoModuleDown') && rows[4].worst === '0', JSON.stringify(rows[4]));
    fs.mkdirSync(env.ZRN_ARTEFACTS, {recursive: true});
    // docs/fleet.png is taken after ZRN_FLEET_SCREENSHOT_WAIT seconds more, so that the
    // sparklines hold a few minutes.
    if (env.ZRN_FLEET_SCREENSHOT_WAIT) await sleep(1000 * Number(env.ZRN_FLEET_SCREENSHOT_WAIT));
    await page.screenshot({path: path.join(env.ZRN_ARTEFACTS, 'fleet.png'), fullPage: true});

    // The links: the cabin's live dashboard answers, its bundle asks for the agent's token.
    assert.equal(rows[0].dashboard, `http://${c(1).addr}:${AGENT_PORT}/`);
    const dash = await browser.newPage();
    await dash.goto(rows[0].dashboard);
    assert.match(await dash.title(), /dashboard/i);
    assert.equal((await get(rows[0].bundle)).status, 401);
    assert.equal((await get(rows[0].bundle, {'X-Token': c(1).token})).status, 200);

    // Read-only and for its own name only.
    const origin = new URL(url);
    assert.equal((await get(`${origin.origin}/api/fleet`, {Host: `fleet.example:${origin.port}`})).status, 403);
    const post = await page.evaluate(async () => (await fetch('api/fleet', {method: 'POST', body: '{}'})).status);
    assert.ok([401, 405].includes(post), `a POST answered ${post}`);
  });

  await t.test('a Prometheus that does not answer: the page says so', async (tt) => {
    if (!browser) return tt.skip('no browser');
    const deadPort = await freePort();
    const fleet = start('fleet page, no Prometheus', [env.ZRN_FLEET, `http://127.0.0.1:${deadPort}`, '--http', '127.0.0.1:0',
      '--refresh', '1']);
    const url = await until('the fleet page URL', () => (fleet.out.match(/fleet page: (http\S+)/) || [])[1], 10000);
    const page = await browser.newPage();
    await page.goto(url);
    const msg = await until('the message', () => page.evaluate(() => document.getElementById('message').textContent), 10000);
    assert.match(msg, new RegExp(`Prometheus at http://127.0.0.1:${deadPort} does not answer`));
    assert.equal(await page.evaluate(() => document.querySelectorAll('#fleet tbody tr').length), 0);
  });
});
