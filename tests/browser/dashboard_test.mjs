// The dashboard in a real browser (Debian's Chromium, headless, driven by playwright-core)
// against the module simulator: loss shown for a module that drops answers, a plotted
// analogue input following the simulator's ramp, a lamp toggled on the page reaching the
// simulator, a write without the token refused, a guided calibration writing the file.
// Then the same page read-only, attached over the diagnostics channel to a cabin the
// example host program runs. Arguments: the monitor, the simulator, a folder for artefacts
// (the screenshots), the example host.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';

const require = createRequire(import.meta.url);
const {chromium} = require(process.env.ZRN_PLAYWRIGHT || 'playwright-core');
const [monitorExe, simExe, artefacts, hostExe] = process.argv.slice(2);

const cabin = `[HW_SETTINGS]
MODULE_NUMBER=2
[IP_SETTINGS]
IP_0=127.0.0.2
IP_1=127.0.0.3
[VP_MAP_SETTINGS]
IP_0_TYPE=0
IP_0_NAME=DASH
IP_0_BO=LAMP1,0,LAMP2,0
IP_0_BI=KEY_SW,0
IP_0_AI=WHEEL_HW:0:10:0:0
IP_0_PWM=FAN,1
IP_0_RELAY=STARTER
IP_1_TYPE=3
IP_1_NAME=PEDALS
IP_1_BO=
IP_1_BI=
IP_1_AI=GAS:0.2:4.8:0:0,BRAKE_HW:0.2:4.8:0:0
IP_1_PWM=
IP_1_RELAY=
[OTHER_SETTINGS]
COMM_MODE=1
COMM_DELAY=2
FORCED_MODE=true
`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, fn, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try { return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim(); } catch { /* next */ }
  }
  return '';
}

function launch(dir, exe) {
  // Playwright passes --headless itself, and the fresh profile folder as --user-data-dir.
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launchPersistentContext(path.join(dir, 'profile'),
    {executablePath: exe, args, headless: true, viewport: {width: 1400, height: 1000}});
}

test('the dashboard against the simulator', {timeout: 120000}, async (t) => {
  const exe = chromiumPath();
  if (!exe) return t.skip('no chromium on PATH (Debian package chromium)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zrn-dash-'));
  const config = path.join(dir, 'cabin.ini');
  fs.writeFileSync(config, cabin);
  let simOut = '', monOut = '';
  const sim = spawn(simExe, [config, '--drop', '1', '0.3', '--print', '--seconds', '90'], {cwd: dir});
  sim.stdout.on('data', (d) => { simOut += d; });
  await sleep(300);
  const monitor = spawn(monitorExe, ['--host', config, '--default', path.join(dir, 'none.ini'), '--local',
    path.join(dir, 'none.ini'), '--http', '127.0.0.1:0', '--seconds', '80'], {cwd: dir});
  monitor.stdout.on('data', (d) => { monOut += d; });
  monitor.stderr.on('data', (d) => { monOut += d; });
  let browser;
  t.after(async () => {
    if (browser) await browser.close();
    monitor.kill('SIGINT');
    sim.kill('SIGINT');
    await sleep(300);
    fs.rmSync(dir, {recursive: true, force: true});
  });
  const url = await until('the dashboard URL', () => (monOut.match(/dashboard: (http\S+)/) || [])[1]);
  const origin = new URL(url).origin;
  browser = await launch(dir, exe);
  const page = await browser.newPage();
  await page.goto(url);

  await t.test('the module that drops 30 % of its answers shows that loss', async () => {
    await sleep(5500);  // a full window of figures
    const loss = await until('loss figures', () => page.evaluate(() => {
      const rows = document.querySelectorAll('#modules tbody tr');
      return rows.length === 2 && rows[1].dataset.loss !== '' ? [...rows].map((r) => Number(r.dataset.loss)) : null;
    }));
    assert.ok(Math.abs(loss[1] - 30) < 8, `PEDALS loss ${loss[1]} %`);
    assert.ok(loss[0] < 3, `DASH loss ${loss[0]} %`);
  });

  await t.test('a plotted analogue input follows the ramp, every cycle', async () => {
    await page.check('input[type=checkbox][data-signal=GAS]');
    await sleep(4500);
    const [times, gas] = await page.evaluate(() => window.dashboard.data());
    assert.ok(times.length > 300, `${times.length} samples`);
    let gap = 0;
    for (let i = 1; i < times.length; ++i) gap = Math.max(gap, times[i] - times[i - 1]);
    assert.ok(gap < 0.1, `largest step between samples ${gap} s`);
    // The simulator's triangle: 0 to 5 V in 2 s, so the value (0.2..4.8 V) rises from 0.2 to
    // 0.8 in 2 s x 0.6 x 4.6 / 5 = 1.10 s.
    let up = -1, rises = [];
    for (let i = 1; i < gas.length; ++i) {
      if (gas[i - 1] < 0.2 && gas[i] >= 0.2) up = times[i];
      if (up >= 0 && gas[i - 1] < 0.8 && gas[i] >= 0.8) { rises.push(times[i] - up); up = -1; }
    }
    assert.ok(rises.length >= 1, 'no full rise from 0.2 to 0.8 in the plot');
    for (const r of rises) assert.ok(Math.abs(r - 1.104) < 0.12, `rise took ${r} s`);
    assert.ok(Math.max(...gas) > 0.95 && Math.min(...gas) < 0.05, 'the plot spans the travel');
    fs.mkdirSync(artefacts, {recursive: true});
    await page.screenshot({path: path.join(artefacts, 'dashboard.png'), fullPage: true});
  });

  await t.test('toggling a lamp reaches the simulator', async () => {
    await page.check('#tester input[type=checkbox][data-signal=LAMP1]');
    const from = simOut.length;
    await until('LAMP1=1 at the simulator', () => /LAMP1=1/.test(simOut.slice(from)), 5000);
  });

  await t.test('a write without the token is refused and changes nothing', async () => {
    const status = await page.evaluate(async () => (await fetch('/api/set', {method: 'POST',
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify({signal: 'LAMP2', value: 1})})).status);
    assert.equal(status, 401);
    const from = simOut.length;
    await until('a simulator report', () => /LAMP2=/.test(simOut.slice(from)), 5000);
    assert.match(simOut.slice(from), /LAMP2=0/);
  });

  await t.test('a capture is recorded and downloaded', async () => {
    await page.click('#rec-start');
    await sleep(1000);
    await page.click('#rec-stop');
    await until('the capture', () => page.evaluate(() => !document.getElementById('rec-download').hidden));
    const [status, magic, size] = await page.evaluate(async () => {
      const r = await fetch(document.getElementById('rec-download').href);
      const b = new Uint8Array(await r.arrayBuffer());
      return [r.status, Array.from(b.slice(0, 4)), b.length];
    });
    assert.equal(status, 200);
    assert.deepEqual(magic, [0xd4, 0xc3, 0xb2, 0xa1]);  // a pcap file, little-endian, microseconds
    assert.ok(size > 24 + 200 * 16, `${size} bytes for a second of two modules' traffic`);
  });

  await t.test('a guided calibration writes the file', async () => {
    await page.selectOption('#cal-signal', 'GAS');
    // Rest near the bottom of a rise, the end a second later, high on the same rise.
    await until('GAS low and rising', () => page.evaluate(() => {
      const [, g] = window.dashboard.data();
      const n = g.length;
      return n > 10 && g[n - 1] < 0.15 && g[n - 1] > g[n - 10];
    }));
    await page.click('#cal-rest');
    await sleep(1000);
    await page.click('#cal-end');
    const line = await until('the written line', () => page.evaluate(() => document.getElementById('cal-line').textContent));
    assert.match(line, /^written: IP_1_AI=GAS:\d+\.\d{6}:\d+\.\d{6}:/);
    const file = fs.readFileSync(config, 'latin1');
    assert.ok(file.includes(line.replace('written: ', '')), file);
    assert.ok(!file.includes('GAS:0.2:4.8:0:0'), 'the old declaration is still there');
  });
});

test('the dashboard attached to a cabin another program runs', {timeout: 90000}, async (t) => {
  const exe = chromiumPath();
  if (!exe) return t.skip('no chromium on PATH (Debian package chromium)');
  if (!hostExe) return t.skip('no example host program given');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zrn-dash-'));
  const config = path.join(dir, 'cabin.ini');
  fs.writeFileSync(config, cabin + 'DIAGNOSTICS_PORT=1518\n');
  let monOut = '';
  const sim = spawn(simExe, [config, '--seconds', '60'], {cwd: dir});
  await sleep(300);
  const host = spawn(hostExe, [config, '40'], {cwd: dir});
  const monitor = spawn(monitorExe, ['--attach', '127.0.0.1:1518', '--http', '127.0.0.1:0', '--seconds', '35'],
    {cwd: dir});
  monitor.stdout.on('data', (d) => { monOut += d; });
  monitor.stderr.on('data', (d) => { monOut += d; });
  let browser;
  t.after(async () => {
    if (browser) await browser.close();
    for (const p of [monitor, host, sim]) p.kill('SIGINT');
    await sleep(300);
    fs.rmSync(dir, {recursive: true, force: true});
  });
  const url = await until('the dashboard URL', () => (monOut.match(/dashboard: (http\S+)/) || [])[1], 15000);
  browser = await launch(dir, exe);
  const page = await browser.newPage();
  await page.goto(url);
  await until('the read-only mode', () => page.evaluate(() => document.body.classList.contains('readonly')));
  // The tester and the calibration are greyed out and take no clicks.
  for (const panel of ['#tester-panel', '#calibration-panel', '#record-panel']) {
    const style = await page.evaluate((p) => {
      const s = getComputedStyle(document.querySelector(p));
      return {opacity: Number(s.opacity), events: s.pointerEvents};
    }, panel);
    assert.ok(style.opacity < 1 && style.events === 'none', `${panel}: ${JSON.stringify(style)}`);
  }
  const status = await page.evaluate(async () => (await fetch('/api/set', {method: 'POST',
    headers: {'Content-Type': 'application/json', 'X-Token': 'x'}, body: JSON.stringify({signal: 'LAMP1', value: 1})})).status);
  assert.equal(status, 403);
  // Every cycle's values arrive over the channel as well, in two browsers at once.
  const second = await browser.newPage();
  await second.goto(url);
  for (const p of [page, second]) await p.check('input[type=checkbox][data-signal=GAS]');
  await sleep(2500);
  const [times, gas] = await page.evaluate(() => window.dashboard.data());
  const [times2] = await second.evaluate(() => window.dashboard.data());
  assert.ok(times.length > 200, `${times.length} samples`);
  assert.ok(times2.length > 200, `${times2.length} samples in the second browser`);
  let gap = 0;
  for (let i = 1; i < times.length; ++i) gap = Math.max(gap, times[i] - times[i - 1]);
  assert.ok(gap < 0.1, `largest step between samples ${gap} s`);
  assert.ok(Math.max(...gas) - Math.min(...gas) > 0.3, 'the pedal moved in the plot');
  await page.screenshot({path: path.join(artefacts, 'dashboard-attached.png'), fullPage: true});
});
