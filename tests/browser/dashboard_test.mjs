// The dashboard in a real browser (Debian's Chromium, headless, driven by playwright-core)
// against the module simulator: loss coloured for a module that drops answers, round trips
// that show a slow module, a FAKE module shown as not polled, a plotted analogue input
// following the simulator's ramp and keeping its history when a series is added, zoom and
// pause that hold, cursors, the CSV of the span shown, the table's values soon after their
// cycle, the tester showing the outputs' state and undoing a refused write, the step-through
// in wiring order with its confirmation, each viewer's own diagnosis, the capture's size,
// a guided calibration writing the file, the event log of a module silenced and back. Then
// the largest cabin: 32 series plotted, the table's script time, the filter. Then the same
// page read-only, attached over the diagnostics channel to a cabin the example host program
// runs. Arguments: the monitor, the simulator, a folder for artefacts (the screenshots),
// the example host.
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
// How fast the page answers depends on the machine's load; those targets are a benchmark's
// (bench/dashboard.sh sets ZRN_DASHBOARD_BENCH=1), the tests print the figures.
const BENCH = process.env.ZRN_DASHBOARD_BENCH === '1';
const target = (ok, message) => {
  if (BENCH) assert.ok(ok, `MISSED: ${message}`);
};

const cabin = `[HW_SETTINGS]
MODULE_NUMBER=3
[IP_SETTINGS]
IP_0=127.0.0.2
IP_1=127.0.0.3
IP_2=127.0.0.4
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
IP_2_TYPE=-1
IP_2_NAME=SPARE
IP_2_BO=
IP_2_BI=
IP_2_AI=
IP_2_PWM=
IP_2_RELAY=
[OTHER_SETTINGS]
COMM_MODE=1
COMM_DELAY=2
FORCED_MODE=true
`;

// The largest cabin, as the benchmarks write it (bench/largest_cabin.cpp): 13 modules of
// every kind of channel, a VIRTUAL module of 400 signals, 100 USB and key mappings.
function largestCabin() {
  const physical = 13;
  const names = (controls, stem, count) => { const v = controls.slice(0, count); for (let i = 0; v.length < count; ++i) v.push(stem + i); return v; };
  const bo = names(['PARADA', 'FMANO', 'LUZWORK', 'RALENTI', 'LIEBRE', 'BOOM', 'SWING', 'PESADA', 'POTENCIA1', 'POTENCIA2', 'BLOQAGUI', 'WIPER', 'GLOCK'], 'PANEL_LAMP_', 100);
  const bi = names(['IGNITION', 'CLAXON', 'ESPLEFT', 'ESPSEL', 'RESET', 'KEY', 'GAMASW_HW', 'GEARSW_HW', 'LOCKMOD0', 'LOCKMOD1', 'SPLITTER_HW', 'GAMA_HW', 'HWRET1', 'HWRET2', 'HWRET3'], 'PANEL_BUTTON_', 100);
  const ai = names(['CLUTCH', 'GAS', 'BRAKE_HW', 'GEARX', 'GEARY', 'WHEEL_HW', 'AIN2', 'AIN5'], 'LEVER_AXIS_', 100);
  const pwm = names(['STEER_POS_PWM'], 'GAUGE_NEEDLE_', 20);
  const modules = physical + 1;
  let s = `[HW_SETTINGS]\r\nMODULE_NUMBER=${modules}\r\n[IP_SETTINGS]\r\n`;
  for (let i = 0; i < modules; ++i) s += `IP_${i}=127.0.0.${10 + i}\r\n`;
  s += '[VP_MAP_SETTINGS]\r\n';
  const list = (m, key, all, tail) => {
    const per = Math.ceil(all.length / physical);
    s += `IP_${m}${key}=` + all.slice(m * per, m * per + per).map((n) => n + tail).join(',') + '\r\n';
  };
  for (let i = 0; i < physical; ++i) {
    s += `IP_${i}_TYPE=15\r\nIP_${i}_NAME=MODULO ${i}\r\n`;
    list(i, '_BO', bo, ',0'); list(i, '_BI', bi, ',0'); list(i, '_AI', ai, ',0,5,0,0'); list(i, '_PWM', pwm, ',1');
    s += `IP_${i}_RELAY=RELAY_${i}\r\nIP_${i}_CHAR=DISPLAY_TEXT_${i}\r\n`;
  }
  const v = physical;
  s += `IP_${v}_TYPE=99\r\nIP_${v}_NAME=SIM\r\nIP_${v}_PORT=1704\r\n`;
  const families = ['INPUT_SIGNAL_BIN', 'OUTPUT_SIGNAL_BIN', 'INPUT_SIGNAL_FLOAT', 'OUTPUT_SIGNAL_FLOAT', 'OUTPUT_SIGNAL_CHAR'];
  families.forEach((f, k) => { for (let j = 0; j < 80; ++j) s += `IP_${v}_${f}${j}=SIM_VALUE_${k}_${j}\r\n`; });
  s += '[OTHER_SETTINGS]\r\nCOMM_MODE=1\r\nCOMM_DELAY=1\r\nFORCED_MODE=true\r\nUSB_ENABLED=true\r\n' +
    'KEY_WITH_BUTTON=true\r\nCLUTCH_SHAKER=true\r\nBRAKE_RETARDER=true\r\nBRAKE_RETARDER_SOUND=true\r\n' +
    'KOLDRUM_LITE_HACK=true\r\nPARABOLIC_BRAKE=true\r\nCAT_STEERING_ACTIVATED=true\r\nCAT_STEERING_FEEDBACK_MODE=1\r\n' +
    '[FFB_SETTINGS]\r\nFFB_ENABLED=true\r\nADAPTATIVE_WHEEL_SIGNAL_MULTIPLIER=0.5\r\n' +
    '[GEAR2AXIS_SETTINGS]\r\nGEAR=true\r\nGEAR_TYPE=1\r\nLOCK_SYSTEM_ENABLED=true\r\nLOCK_MODE=1\r\n' +
    '[CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS]\r\nENABLED=true\r\n' +
    '[USB_KEY_MAPPED_SIGNALS]\r\nKEYBOARD_GEAR=true\r\nKEYBOARD_GEAR_SIGNALNAME=KGEAR\r\nUSB_GEAR=true\r\nUSB_GEAR_TYPE=1\r\nUSB_GEAR_SIGNALNAME=UGEAR\r\n';
  for (let j = 0; j < 100; ++j) {
    s += `SIGNAL${j}=USB_MAPPED_${j},`;
    switch (j % 4) {
      case 0: s += `2,0,1,${65 + j % 26},${Number(j % 8 === 0)},0,0`; break;
      case 1: s += `1,${j % 6},1,${1 + j % 32},${Number(j % 3 === 0)},0,0`; break;
      case 2: s += `1,${j % 6},65535,${-(1 + j % 6)},0,${Number(j % 5 === 0)},10`; break;
      default: s += `1,${j % 6},1,${100 + j % 4},0,0,0`; break;
    }
    s += '\r\n';
  }
  return s;
}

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

const percentile = (a, p) => { const s = a.slice().sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };

// Ends a child and waits for it: the next test's cabin takes the same ports.
async function stop(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  const gone = new Promise((resolve) => proc.once('exit', resolve));
  proc.kill('SIGINT');
  const t = setTimeout(() => proc.kill('SIGKILL'), 5000);
  await gone;
  clearTimeout(t);
}

function startSim(dir, config, args) {
  const sim = {out: ''};
  sim.proc = spawn(simExe, [config, ...args], {cwd: dir});
  sim.proc.stdout.on('data', (d) => { sim.out += d; });
  return sim;
}

test('the dashboard against the simulator', {timeout: 150000}, async (t) => {
  const exe = chromiumPath();
  if (!exe) return t.skip('no chromium on PATH (Debian package chromium)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zrn-dash-'));
  const config = path.join(dir, 'cabin.ini');
  fs.writeFileSync(config, cabin);
  // PEDALS drops 30 % of its answers; DASH answers 1 ms late, inside the cycle's 2 ms wait.
  const simArgs = ['--drop', '1', '0.3', '--delay', '0', '1', '--print', '--seconds', '120'];
  let sim = startSim(dir, config, simArgs);
  let monOut = '';
  await sleep(300);
  const monitor = spawn(monitorExe, ['--host', config, '--default', path.join(dir, 'none.ini'), '--local',
    path.join(dir, 'none.ini'), '--http', '127.0.0.1:0', '--seconds', '110'], {cwd: dir});
  monitor.stdout.on('data', (d) => { monOut += d; });
  monitor.stderr.on('data', (d) => { monOut += d; });
  let browser;
  t.after(async () => {
    if (browser) await browser.close();
    await stop(monitor);
    await stop(sim.proc);
    fs.rmSync(dir, {recursive: true, force: true});
  });
  const url = await until('the dashboard URL', () => (monOut.match(/dashboard: (http\S+)/) || [])[1]);
  browser = await launch(dir, exe);
  const page = await browser.newPage();
  await page.goto(url);
  const moduleCell = (row, col) => page.evaluate(([r, c]) => {
    const tr = [...document.querySelectorAll('#modules tbody tr')].filter((x) => x.cells.length > 3)[r];
    return tr ? {text: tr.cells[c].textContent, cls: tr.cells[c].className} : null;
  }, [row, col]);

  await t.test('nothing was done before anything happened', async () => {
    assert.equal(await page.evaluate(() => document.getElementById('message').textContent), '');
  });

  await t.test('the module that drops 30 % of its answers shows that loss, in red', async () => {
    await sleep(5500);  // a full window of figures
    const loss = await until('loss figures', () => page.evaluate(() => {
      const l = JSON.parse(document.getElementById('modules').dataset.loss || 'null');
      return l && l[1] !== null ? l : null;
    }));
    assert.ok(Math.abs(loss[1] - 30) < 8, `PEDALS loss ${loss[1]} %`);
    assert.ok(loss[0] < 3, `DASH loss ${loss[0]} %`);
    assert.equal((await moduleCell(1, 7)).cls, 'red');
    assert.match((await moduleCell(1, 7 + 0)).text, /^\d/);
    assert.match(await page.evaluate(() => document.querySelector('#modules th:nth-child(8)').textContent), /Loss % \(5 s\)/);
    // The FAKE module is never polled: it does not read "up".
    assert.equal((await moduleCell(2, 4)).text, 'FAKE: not polled');
  });

  await t.test('round trips end at the answer: the module 1 ms late shows it, the prompt one does not', async () => {
    const [dash, pedals] = await until('round trips', () => page.evaluate(async () => {
      const st = await (await fetch('api/state')).json();
      const m = st.modules;
      return m[0].rttMedianMs !== undefined && m[1].rttMedianMs !== undefined ? [m[0].rttMedianMs, m[1].rttMedianMs] : null;
    }));
    // Read after the cycle's 2 ms wait, both showed 2.00 ms.
    assert.ok(pedals < 0.8, `PEDALS round trip ${pedals} ms`);
    assert.ok(dash > pedals + 0.5 && dash < 1.95, `DASH round trip ${dash} ms beside PEDALS ${pedals} ms`);
  });

  await t.test('a plotted analogue input follows the ramp, every cycle', async () => {
    await page.check('#signals input[type=checkbox][data-signal=GAS]:not([data-volts])');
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
  });

  await t.test('ticking another series keeps the history and fills the new one from it', async () => {
    const before = await page.evaluate(() => { const t = window.dashboard.data()[0]; return t[t.length - 1] - t[0]; });
    await page.check('#signals input[type=checkbox][data-signal=GAS][data-volts]');
    await page.check('#signals input[type=checkbox][data-signal=BRAKE_HW]:not([data-volts])');
    const [span, filled, axes] = await until('the new series', () => page.evaluate(() => {
      const d = window.dashboard.data();
      const t = d[0];
      const brake = d[3] || [];
      const filled = brake.filter((v) => v !== null && v !== undefined).length;
      const labels = window.dashboard.chart().axes.map((a) => a.label || '');
      return filled > 0 ? [t[t.length - 1] - t[0], filled / t.length, labels] : null;
    }));
    assert.ok(span >= before, `the plot kept ${span} s of the ${before} s it had`);
    assert.ok(filled > 0.9, `the new series holds ${filled} of the kept frames`);
    // Volts and normalised values each on an axis labelled with its unit.
    assert.ok(axes.some((l) => /volts, V/.test(l)) && axes.some((l) => /normalised/.test(l)), axes.join(' | '));
    const shown = await page.evaluate(() => window.dashboard.shown());
    assert.ok(Math.abs(shown.max - shown.min - 30) < 0.01, `the 30 s window shows ${shown.max - shown.min} s`);
  });

  await t.test('a zoom holds, the CSV holds what it shows, pause freezes, cursors read the difference', async () => {
    const box = await page.evaluate(() => {
      document.getElementById('plot-panel').scrollIntoView();
      const r = window.dashboard.chart().over.getBoundingClientRect();
      return {x: r.x, y: r.y, w: r.width, h: r.height};
    });
    await page.mouse.move(box.x + box.w * 0.80, box.y + box.h / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.w * 0.95, box.y + box.h / 2, {steps: 5});
    await page.mouse.up();
    const zoom = await until('the zoom', () => page.evaluate(() => window.dashboard.zoom()));
    await sleep(1500);
    const held = await page.evaluate(() => window.dashboard.shown());
    assert.ok(Math.abs(held.min - zoom.min) < 1e-6 && Math.abs(held.max - zoom.max) < 1e-6,
      `zoom ${JSON.stringify(zoom)}, shown 1.5 s later ${JSON.stringify(held)}`);
    const rows = await page.evaluate(() => window.dashboard.csv());
    const times = rows.slice(1).map((r) => Number(r.split(',')[0]));
    assert.ok(times.length > 10, `${times.length} rows`);
    assert.ok(times.every((x) => x >= zoom.min && x <= zoom.max), 'the CSV holds rows outside the zoom');
    await page.click('#zoom-reset');
    await until('following again', () => page.evaluate(() => window.dashboard.zoom() === null));
    await page.click('#pause');
    await sleep(300);
    const a = await page.evaluate(() => window.dashboard.shown());
    await sleep(1200);
    const b = await page.evaluate(() => window.dashboard.shown());
    assert.deepEqual(a, b, 'the paused plot moved');
    await page.click('#pause');
    await until('moving again', () => page.evaluate((x) => window.dashboard.shown().max > x, b.max));
    // Two cursors: the readout gives both and their difference.
    await page.mouse.click(box.x + box.w * 0.5, box.y + box.h / 2);
    await page.mouse.click(box.x + box.w * 0.7, box.y + box.h / 2);
    const readout = await page.evaluate(() => [window.dashboard.cursors(), document.getElementById('cursor-readout').textContent]);
    assert.equal(readout[0].length, 2);
    assert.match(readout[1], /B − A/);
    fs.mkdirSync(artefacts, {recursive: true});
    await page.screenshot({path: path.join(artefacts, 'dashboard.png'), fullPage: true});
  });

  await t.test('the table follows the cycle (bench: within 50 ms)', async (t) => {
    await page.evaluate(() => { window.dashboard.perf.lags.length = 0; });
    await sleep(3000);
    const lags = await page.evaluate(() => window.dashboard.perf.lags.slice());
    assert.ok(lags.length > 40, `${lags.length} updates`);
    const p95 = percentile(lags, 0.95);
    t.diagnostic(`cycle to table cell, at most: median ${percentile(lags, 0.5)} ms, p95 ${p95} ms over ${lags.length} updates`);
    target(p95 < 50, `cycle to table cell p95 ${p95} ms (target 50), median ${percentile(lags, 0.5)} ms`);
  });

  await t.test('the tester shows the outputs as the cabin has them and undoes a refused write', async () => {
    await page.check('#tester input[type=checkbox][data-signal=LAMP1]');
    const from = sim.out.length;
    await until('LAMP1=1 at the simulator', () => /LAMP1=1/.test(sim.out.slice(from)), 5000);
    // Written elsewhere (a script with the token): the box follows.
    await page.evaluate(async (tok) => fetch('/api/set', {method: 'POST', headers: {'Content-Type': 'application/json',
      'X-Token': tok}, body: JSON.stringify({signal: 'LAMP2', value: 1})}), new URL(url).searchParams.get('token'));
    await until('LAMP2 ticked', () => page.evaluate(() => document.querySelector('#tester input[data-signal=LAMP2]').checked));
    // A page without the token: its write is refused and the box goes back.
    const other = await browser.newPage();
    await other.goto(new URL(url).origin + '/');
    await until('the tester', () => other.evaluate(() => !!document.querySelector('#tester input[data-signal=LAMP2]')));
    await until('LAMP2 ticked there', () => other.evaluate(() => document.querySelector('#tester input[data-signal=LAMP2]').checked));
    await other.click('#tester input[type=checkbox][data-signal=LAMP2]');
    await until('the refusal', () => other.evaluate(() => /401/.test(document.getElementById('message').textContent)));
    await until('the box back', () => other.evaluate(() => document.querySelector('#tester input[data-signal=LAMP2]').checked));
    await other.close();
  });

  await t.test('the step-through walks the physical outputs in wiring order and asks before the relay', async () => {
    await page.click('#step');
    const first = await until('stepping', () => page.evaluate(() => document.getElementById('step-state').textContent || null));
    // DASH: the lamps, the relay, the fan; no virtual output among them.
    assert.match(first, /^1 of 4: LAMP1 \(DASH, BO\)/);
    await page.click('#step-pause');
    await until('paused', () => page.evaluate(() => / paused$/.test(document.getElementById('step-state').textContent)));
    await page.click('#step-next');
    await until('LAMP2', () => page.evaluate(() => /^2 of 4: LAMP2/.test(document.getElementById('step-state').textContent)));
    await page.click('#step-next');
    await until('the relay waits', () => page.evaluate(() => !document.getElementById('step-confirm').hidden));
    assert.match(await page.evaluate(() => document.getElementById('step-state').textContent), /^3 of 4: STARTER .*confirmation/);
    // Unconfirmed, the relay stays off on the wire.
    const from = sim.out.length;
    await until('a simulator report', () => /STARTER=/.test(sim.out.slice(from)), 5000);
    assert.match(sim.out.slice(from), /STARTER=0/);
    assert.doesNotMatch(sim.out.slice(from), /STARTER=1/);
    await page.click('#step-back');
    await until('back at LAMP2', () => page.evaluate(() => /^2 of 4: LAMP2/.test(document.getElementById('step-state').textContent)));
    await page.click('#step');
    await until('stopped', () => page.evaluate(() => document.getElementById('step-state').textContent === ''));
  });

  await t.test('each viewer has its own diagnosis, kept across a reload, reset with the token', async () => {
    const since = await until('a diagnosis', () => page.evaluate(() => window.dashboard.diagnosis().since || null));
    const other = await browser.newPage();
    await other.goto(url);
    const otherSince = await until('its diagnosis', () => other.evaluate(() => window.dashboard.diagnosis().since || null));
    assert.ok(otherSince > since, 'the second viewer took over the first one\'s diagnosis');
    const plotted = await page.evaluate(() => window.dashboard.plotted());
    await page.reload();
    const afterReload = await until('the diagnosis again', () => page.evaluate(() => window.dashboard.diagnosis().since || null));
    assert.equal(afterReload, since, 'a reload started the diagnosis again');
    // The plotted selection too is kept across the reload.
    assert.deepEqual(await page.evaluate(() => window.dashboard.plotted()), plotted);
    assert.ok(await page.evaluate(() => document.querySelector('#signals input[data-signal=BRAKE_HW]:not([data-volts])').checked));
    await other.click('#diag-reset');
    await until('the reset', () => other.evaluate((s) => window.dashboard.diagnosis().since > s, otherSince));
    await sleep(700);
    assert.equal(await page.evaluate(() => window.dashboard.diagnosis().since), since, 'another viewer reset this one');
    const status = await page.evaluate(async () => (await fetch('/api/diagnosis/reset', {method: 'POST',
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify({viewer: window.dashboard.viewer})})).status);
    assert.equal(status, 401);
    await other.close();
  });

  await t.test('a capture is recorded with its size shown, and downloaded', async () => {
    await page.click('#rec-start');
    await sleep(1200);
    assert.match(await page.evaluate(() => document.getElementById('rec-state').textContent),
      /^recording… \d+\.\d s, \d+ KB \(stops by itself at 256\.0 MB\)/);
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

  await t.test('a guided calibration writes the file and says what the dead zone did', async () => {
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
    assert.match(line, /^written: IP_1_AI=GAS:\d+\.\d{6}:\d+\.\d{6}:.*,BRAKE_HW:0\.2:4\.8:0:0$/);
    const file = fs.readFileSync(config, 'latin1');
    assert.ok(file.includes(line.replace('written: ', '')), file);
    assert.ok(!file.includes('GAS:0.2:4.8:0:0'), 'the old declaration is still there');
    const said = await page.evaluate(() => document.getElementById('cal-state').textContent);
    const m = said.match(/rest (\d\.\d+) V and at the end (\d\.\d+) V; written (\d\.\d+) – (\d\.\d+) V: the dead zone of 0\.050? V/);
    assert.ok(m, said);
    assert.ok(Math.abs(Number(m[3]) - Number(m[1]) - 0.05) < 0.002 && Math.abs(Number(m[2]) - Number(m[4]) - 0.05) < 0.002, said);
    await until('the event', () => page.evaluate(() => window.dashboard.events().some((e) => e.kind === 'calibration' && /GAS/.test(e.text))));
  });

  await t.test('the event log tells of a module silenced and back', async () => {
    await stop(sim.proc);
    await until('link lost', () => page.evaluate(() => window.dashboard.events().some((e) => /DASH: link lost/.test(e.text))), 8000);
    sim = startSim(dir, config, simArgs);
    await until('link back', () => page.evaluate(() => window.dashboard.events().some((e) => /DASH: link back/.test(e.text))), 8000);
    const rows = await page.evaluate(() => [...document.querySelectorAll('#events tbody tr')].map((r) => r.textContent));
    assert.ok(rows.some((r) => /link lost/.test(r)), rows.join('\n'));
    await page.screenshot({path: path.join(artefacts, 'dashboard-events.png'), fullPage: true});
  });
});

test('the largest cabin: 32 series, the table\'s refreshes, the filter', {timeout: 120000}, async (t) => {
  const exe = chromiumPath();
  if (!exe) return t.skip('no chromium on PATH (Debian package chromium)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zrn-dash-'));
  const config = path.join(dir, 'largest.ini');
  fs.writeFileSync(config, largestCabin());
  const sim = startSim(dir, config, ['--seconds', '100']);
  let monOut = '';
  await sleep(300);
  const monitor = spawn(monitorExe, ['--host', config, '--default', path.join(dir, 'none.ini'), '--local',
    path.join(dir, 'none.ini'), '--http', '127.0.0.1:0', '--seconds', '90'], {cwd: dir});
  monitor.stdout.on('data', (d) => { monOut += d; });
  monitor.stderr.on('data', (d) => { monOut += d; });
  let browser;
  t.after(async () => {
    if (browser) await browser.close();
    await stop(monitor);
    await stop(sim.proc);
    fs.rmSync(dir, {recursive: true, force: true});
  });
  const url = await until('the dashboard URL', () => (monOut.match(/dashboard: (http\S+)/) || [])[1], 15000);
  browser = await launch(dir, exe);
  const page = await browser.newPage();
  await page.goto(url);
  await until('863 signals', () => page.evaluate(() => /^863 signals in 14 modules/.test(document.getElementById('signals-count').textContent)));
  await sleep(3000);

  await t.test('the table refreshes as the cycles come (bench: under 16 ms of script)', async (t) => {
    await page.evaluate(() => { window.dashboard.perf.refreshes.length = 0; });
    await sleep(3000);
    const r = await page.evaluate(() => window.dashboard.perf.refreshes.slice());
    t.diagnostic(`script a refresh: median ${percentile(r, 0.5)} ms, p95 ${percentile(r, 0.95)} ms, longest ${Math.max(...r)} ms over ${r.length}`);
    assert.ok(r.length > 40, `${r.length} refreshes`);
    target(Math.max(...r) < 16, `longest refresh ${Math.max(...r)} ms (target 16), p95 ${percentile(r, 0.95)} ms`);
    const height = await page.evaluate(() => document.body.scrollHeight);
    t.diagnostic(`the page is ${height} px tall`);
    assert.ok(height < 4000, `the page is ${height} px tall`);
  });

  await t.test('a filter keystroke on a four times slower machine narrows the table (bench: under 50 ms)', async (t) => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 4});
    await page.evaluate(() => { window.dashboard.perf.filters.length = 0; });
    await page.click('#filter');
    await page.keyboard.type('LEVER_AXIS_1', {delay: 50});
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 1});
    const f = await page.evaluate(() => window.dashboard.perf.filters.slice());
    t.diagnostic(`filter keystrokes at a quarter of the speed: ${f.map((x) => x.toFixed(1)).join(', ')} ms`);
    assert.equal(f.length, 12);
    target(Math.max(...f) < 50, `filter keystrokes took ${f.join(', ')} ms at a quarter of the speed (target 50)`);
    const shown = await page.evaluate(() => [...document.querySelectorAll('#signals tbody tr:not(.spacer):not(.group)')].map((r) => r.cells[2].textContent));
    assert.ok(shown.length > 5 && shown.every((n) => n.startsWith('LEVER_AXIS_1')), shown.join(' '));
    await page.fill('#filter', '');
  });

  await t.test('pedals, levers and steering together: 32 series plotted', async () => {
    const names = ['CLUTCH', 'GAS', 'BRAKE_HW', 'GEARX', 'GEARY', 'WHEEL_HW', 'AIN2', 'AIN5'];
    for (let i = 0; names.length < 32; ++i) names.push(`LEVER_AXIS_${i}`);
    // Ticked as a technician does: found with the filter, then the box.
    for (const n of names) {
      await page.fill('#filter', n);
      await page.check(`#signals input[type=checkbox][data-signal="${n}"]:not([data-volts])`);
    }
    await page.fill('#filter', '');
    await sleep(2500);
    const [series, frames, empty] = await page.evaluate(() => {
      const d = window.dashboard.data();
      return [d.length - 1, d[0].length, d.slice(1).filter((s) => !s.some((v) => v !== null)).length];
    });
    assert.equal(series, 32);
    assert.ok(frames > 500, `${frames} frames`);
    assert.equal(empty, 0, `${empty} series without a value`);
    assert.equal(await page.evaluate(() => window.dashboard.chart().series.length), 33);
    fs.mkdirSync(artefacts, {recursive: true});
    await page.screenshot({path: path.join(artefacts, 'dashboard-largest.png')});
    // The system's dark setting is followed.
    await page.emulateMedia({colorScheme: 'dark'});
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bg, 'rgb(20, 23, 29)');
    await sleep(300);
    await page.screenshot({path: path.join(artefacts, 'dashboard-largest-dark.png')});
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
    for (const p of [monitor, host, sim]) await stop(p);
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
  // The modules as the channel tells them: linked ones up, the FAKE one not polled.
  const links = await until('the module rows', () => page.evaluate(() => {
    const rows = [...document.querySelectorAll('#modules tbody tr')].filter((r) => r.cells.length > 4);
    return rows.length === 3 && rows[0].cells[4].textContent ? rows.map((r) => r.cells[4].textContent) : null;
  }));
  assert.deepEqual(links, ['up', 'up', 'FAKE: not polled']);
  const status = await page.evaluate(async () => (await fetch('/api/set', {method: 'POST',
    headers: {'Content-Type': 'application/json', 'X-Token': 'x'}, body: JSON.stringify({signal: 'LAMP1', value: 1})})).status);
  assert.equal(status, 403);
  // Every cycle's values arrive over the channel as well, in two browsers at once.
  const second = await browser.newPage();
  await second.goto(url);
  for (const p of [page, second]) await p.check('#signals input[type=checkbox][data-signal=GAS]:not([data-volts])');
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
