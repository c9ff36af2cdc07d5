// The dashboard page: reads /api/info once, /api/state four times a second, and every
// cycle's values of the plotted signals from /api/stream. Writes carry the token of the
// URL the monitor printed.
'use strict';
const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);
let info = null;
let plotted = [];          // signal names, in the chart's series order
let plotData = [[]];       // [times in s, series...], every cycle's value
let chart = null, stream = null, dirty = false, lostFrames = 0;

function fmt(v, digits = 3) {
  if (v === undefined || v === null) return '–';
  if (typeof v === 'string') return v;
  return Number.isInteger(v) ? String(v) : v.toFixed(digits);
}
function say(text, error) {
  $('message').textContent = text;
  $('message').className = error ? 'error' : '';
}

async function write(path, body) {
  const r = await fetch(path, {method: 'POST', headers: {'Content-Type': 'application/json', 'X-Token': token},
                               body: JSON.stringify(body)});
  const j = await r.json().catch(() => ({error: r.statusText}));
  if (!r.ok) say(`${r.status}: ${j.error}`, true); else say('done');
  return r.ok;
}

function cell(tr, text, cls) {
  const td = tr.insertCell();
  td.textContent = text;
  if (cls) td.className = cls;
  return td;
}

function buildSignals() {
  const body = $('signals').tBodies[0];
  info.signals.forEach((s, i) => {
    const tr = body.insertRow();
    tr.dataset.search = `${s.name} ${s.module} ${s.kind}`.toLowerCase();
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.dataset.signal = s.name;
    box.addEventListener('change', () => togglePlot(s.name, box.checked));
    tr.insertCell().append(box);
    cell(tr, s.name); cell(tr, s.module); cell(tr, s.kind); cell(tr, s.dir);
    cell(tr, ''); cell(tr, '');
    s.row = tr;
  });
  $('filter').addEventListener('input', () => {
    const f = $('filter').value.toLowerCase();
    for (const tr of body.rows) tr.hidden = f !== '' && !tr.dataset.search.includes(f);
  });
}

function buildTester() {
  const body = $('tester').tBodies[0];
  for (const s of info.signals.filter((x) => x.output)) {
    const tr = body.insertRow();
    cell(tr, s.name);
    cell(tr, s.kind);
    const td = tr.insertCell();
    let input;
    if (s.text) {
      input = document.createElement('input');
      input.type = 'text';
      input.maxLength = 200;
      const send = document.createElement('button');
      send.textContent = 'Send';
      send.addEventListener('click', () => write('api/set', {signal: s.name, text: input.value}));
      td.append(input, send);
    } else if (s.digital) {
      input = document.createElement('input');
      input.type = 'checkbox';
      input.addEventListener('change', () => write('api/set', {signal: s.name, value: input.checked ? 1 : 0}));
      td.append(input);
    } else {
      input = document.createElement('input');
      input.type = 'range';
      input.min = 0; input.max = s.pwm ? 1 : 100; input.step = s.pwm ? 0.01 : 0.1; input.value = 0;
      const shown = document.createElement('span');
      input.addEventListener('input', () => { shown.textContent = input.value; });
      input.addEventListener('change', () => write('api/set', {signal: s.name, value: Number(input.value)}));
      td.append(input, shown);
    }
    input.dataset.signal = s.name;
  }
  $('step').addEventListener('click', () => write('api/step', {on: $('step').dataset.on !== '1'}));
}

function buildCalibration() {
  const sel = $('cal-signal');
  for (const s of info.signals.filter((x) => x.analogue)) sel.add(new Option(s.name, s.name));
  $('cal-rest').addEventListener('click', () => write('api/calibrate', {signal: sel.value, step: 'rest'}));
  $('cal-end').addEventListener('click', () => write('api/calibrate', {signal: sel.value, step: 'end'}));
  $('cal-column').addEventListener('click', () => write('api/calibrate', {signal: sel.value, step: 'column'}));
  $('rec-start').addEventListener('click', () => write('api/record', {on: true}));
  $('rec-stop').addEventListener('click', () => write('api/record', {on: false}));
  $('diag-reset').addEventListener('click', () => write('api/diagnosis/reset', {}));
}

function showModules(state) {
  const body = $('modules').tBodies[0];
  state.modules.forEach((m, i) => {
    const mi = info.modules[i] || {};
    let tr = body.rows[i];
    if (!tr) { tr = body.insertRow(); for (let k = 0; k < 14; ++k) tr.insertCell(); }
    const rejected = m.rejected ? Object.entries(m.rejected).filter(([, n]) => n > 0).map(([k, n]) => `${k}=${n}`).join(' ') : '';
    const cells = [i, mi.name, mi.type, mi.address, m.link ? 'up' : 'DOWN', fmt(m.sentPerS, 1), fmt(m.answeredPerS, 1),
      fmt(m.lossPct, 1), fmt(m.latePct, 1), fmt(m.rttMedianMs, 2), fmt(m.rttWorstMs, 2), fmt(m.sinceMs, 0),
      fmt(m.silentPeriods), rejected];
    cells.forEach((c, k) => { tr.cells[k].textContent = c; });
    tr.className = m.link ? '' : 'down';
    tr.dataset.loss = m.lossPct === undefined ? '' : m.lossPct;
  });
}

function showSignals(state) {
  state.values.forEach(([raw, value], i) => {
    const s = info.signals[i];
    if (!s || s.row.hidden) return;
    s.row.cells[5].textContent = raw === null ? '' : `${fmt(raw)} ${s.unit}`.trim();
    s.row.cells[6].textContent = typeof value === 'string' ? `"${value}"` : fmt(value, 4);
  });
}

function showDiagnosis(state) {
  const body = $('diagnosis').tBodies[0];
  body.textContent = '';
  const byName = Object.fromEntries(info.signals.map((s) => [s.name, s]));
  for (const d of state.diagnosis) {
    const s = byName[d.signal];
    const tr = body.insertRow();
    cell(tr, d.signal);
    if (d.changes !== undefined) {
      cell(tr, ''); cell(tr, ''); cell(tr, ''); cell(tr, ''); cell(tr, ''); cell(tr, d.changes); cell(tr, '');
      continue;
    }
    cell(tr, `${fmt(s.calMin, 2)} – ${fmt(s.calMax, 2)}`);
    cell(tr, fmt(d.min)); cell(tr, fmt(d.max)); cell(tr, fmt(d.rest)); cell(tr, fmt(d.noise, 4)); cell(tr, '');
    cell(tr, d.flags.join(', '), 'flag');
  }
}

function showWrites(state) {
  const c = state.calibration;
  let text = '';
  if (c.signal) {
    if (c.running) text = `${c.signal}: calibrating… ${(c.elapsedMs / 1000).toFixed(1)} s` +
      (c.column ? ' (the column is driven to its centre; about 5 s)' : '');
    else if (c.done) text = `${c.signal}: result ${c.result} (${{1: 'done', 0: 'refused', '-1': 'unknown signal', '-2': 'file not writable'}[c.result] || ''}), rest ${fmt(c.rest)} V, end ${fmt(c.end)} V`;
    else if (c.rest !== undefined) text = `${c.signal}: rest taken at ${fmt(c.rest)} V; now move it to its end and press 2.`;
  }
  $('cal-state').textContent = text;
  $('cal-line').textContent = c.done ? (c.line ? `written: ${c.line}` : 'no declaration line found') : '';
  const st = state.step;
  $('step').dataset.on = st.on ? '1' : '0';
  $('step').textContent = st.on ? 'Stop stepping' : 'Step through the outputs';
  $('step-state').textContent = st.on ? `${st.signal} on (${st.index} of ${st.of})` : '';
  const r = state.record;
  $('rec-state').textContent = r.elsewhere ? 'the monitor records with --record' : r.on ? 'recording…' : r.available ? 'capture ready' : '';
  $('rec-download').hidden = !r.available;
  $('rec-download').href = `api/capture.pcap?token=${encodeURIComponent(token)}`;  // the download asks the token
}

async function poll() {
  try {
    const r = await fetch('api/state');
    const state = await r.json();
    $('status').textContent = 'live';
    showModules(state); showSignals(state); showDiagnosis(state); showWrites(state);
  } catch (e) {
    $('status').textContent = 'disconnected';
  }
  setTimeout(poll, 250);
}

// ---- plot ----
function windowS() { return Number($('window').value); }

function togglePlot(name, on) {
  plotted = plotted.filter((n) => n !== name);
  if (on) plotted.push(name);
  openStream();
}

function openStream() {
  if (stream) stream.close();
  stream = null;
  plotData = [[]].concat(plotted.map(() => []));
  lostFrames = 0;
  makeChart();
  if (!plotted.length) return;
  // With the token the stream has a connection kept for it.
  stream = new EventSource(`api/stream?signals=${plotted.map(encodeURIComponent).join(',')}` +
                           (token ? `&token=${encodeURIComponent(token)}` : ''));
  stream.onmessage = (e) => {
    const d = JSON.parse(e.data);
    lostFrames += d.lost;
    plotData[0].push(...d.t);
    d.v.forEach((vals, k) => plotData[k + 1].push(...vals));
    const keepFrom = plotData[0].length ? plotData[0][plotData[0].length - 1] - windowS() : 0;
    let drop = 0;
    while (drop < plotData[0].length && plotData[0][drop] < keepFrom) ++drop;
    if (drop) plotData = plotData.map((a) => a.slice(drop));
    dirty = true;
  };
}

function makeChart() {
  $('chart').textContent = '';
  chart = null;
  if (typeof uPlot === 'undefined') {
    $('plot-info').textContent = 'the chart library is not installed (tools/install-web.sh)';
    return;
  }
  if (!plotted.length) return;
  const colours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#17becf'];
  chart = new uPlot({
    width: Math.max(400, $('chart').clientWidth - 10), height: 300,
    scales: {x: {time: false}},
    axes: [{label: 'process time, s'}, {}],
    series: [{label: 't'}].concat(plotted.map((n, k) => ({label: n, stroke: colours[k % colours.length], width: 1.5}))),
  }, plotData, $('chart'));
}

function draw() {
  if (dirty && chart) {
    chart.setData(plotData);
    const n = plotData[0].length;
    $('plot-info').textContent = `${n} cycles in the window` + (lostFrames ? `, ${lostFrames} lost` : '');
    dirty = false;
  }
  requestAnimationFrame(draw);
}

function downloadCsv() {
  if (!plotted.length) return say('nothing plotted', true);
  const lo = chart ? chart.scales.x.min : -Infinity, hi = chart ? chart.scales.x.max : Infinity;
  const rows = [['time_s'].concat(plotted).join(',')];
  for (let i = 0; i < plotData[0].length; ++i) {
    const t = plotData[0][i];
    if (t < lo || t > hi) continue;
    rows.push([t].concat(plotted.map((_, k) => plotData[k + 1][i])).join(','));
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([rows.join('\n') + '\n'], {type: 'text/csv'}));
  a.download = 'plot.csv';
  a.click();
}

// For tests and scripts: what the chart holds.
window.dashboard = {plotted: () => plotted.slice(), data: () => plotData, chart: () => chart};

async function main() {
  info = await (await fetch('api/info')).json();
  if (info.readOnly) {
    document.body.classList.add('readonly');
    $('mode').textContent = 'read-only: watching a cabin another program runs';
  } else if (!token) {
    $('mode').textContent = 'no token in the URL: writes are refused';
  }
  buildSignals(); buildTester(); buildCalibration();
  $('window').addEventListener('input', () => { $('window-s').textContent = $('window').value; });
  $('csv').addEventListener('click', downloadCsv);
  write('api/diagnosis/reset', {});
  poll();
  requestAnimationFrame(draw);
}
main();
