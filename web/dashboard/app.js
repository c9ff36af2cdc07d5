// The dashboard page: reads /api/info once; then one stream, /api/live, sends what changed
// (values of the last cycle, module figures, this viewer's diagnosis, events) and every
// cycle's values of the plotted signals. Tables render only the rows in view. Writes carry
// the token of the URL the monitor printed.
'use strict';
const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);
const maxPlotted = 64;
// A page's own id, kept across reloads of the tab: its diagnosis lives on in the monitor.
const viewer = sessionStorage.getItem('zrn-viewer') ||
  (() => { const v = Math.random().toString(36).slice(2, 12) + Date.now().toString(36);
    sessionStorage.setItem('zrn-viewer', v); return v; })();
let info = null;
const raw = [], val = [];  // the last values of every signal
let state = null;          // the last figures (modules, calibration, step, record)
let diagnosis = {since: 0, channels: []};
const events = [];
const perf = {refreshes: [], filters: [], lags: [], lastAt: 0};  // script ms per live event and per filter change; ms from a cycle to its values in the table

function fmt(v, digits = 3) {
  if (v === undefined || v === null) return '–';
  if (typeof v === 'string') return v;
  return Number.isInteger(v) ? String(v) : v.toFixed(digits);
}
function say(text, error) {
  $('message').textContent = text;
  $('message').className = error ? 'error' : '';
}
function clock(ms) { return new Date(ms).toLocaleTimeString(); }
function bytes(n) { return n >= 1 << 20 ? `${(n / (1 << 20)).toFixed(1)} MB` : `${(n / 1024).toFixed(0)} KB`; }

async function write(path, body) {
  const r = await fetch(path, {method: 'POST', headers: {'Content-Type': 'application/json', 'X-Token': token},
                               body: JSON.stringify(body)});
  const j = await r.json().catch(() => ({error: r.statusText}));
  if (!r.ok) say(`${r.status}: ${j.error}`, true); else say(`${path.replace('api/', '')}: done`);
  return r.ok;
}

// ---- a table that renders only the rows in view ----
// columns: [{label, get(item) -> sort key, cell(td, item)}]; items: objects with an id and
// a group (module). Sorting by a header, a filter over the text of each item, groups that
// fold.
class VTable {
  constructor(host, columns, opts = {}) {
    this.host = host; this.columns = columns; this.opts = opts;
    this.items = []; this.rows = []; this.shown = new Map(); this.filter = ''; this.sort = null; this.desc = false;
    this.group = !!opts.group; this.folded = new Set(); this.rowH = 24;
    this.table = document.createElement('table');
    const head = this.table.createTHead().insertRow();
    columns.forEach((c, k) => {
      const th = document.createElement('th');
      th.textContent = c.label;
      if (c.title) th.title = c.title;
      th.addEventListener('click', () => {
        if (this.sort === k) this.desc = !this.desc; else this.sort = k, this.desc = false;
        [...head.cells].forEach((h, i) => { h.className = i === this.sort ? (this.desc ? 'sorted desc' : 'sorted') : ''; });
        this.layout();
      });
      head.append(th);
    });
    this.body = this.table.createTBody();
    host.append(this.table);
    host.addEventListener('scroll', () => this.render());
  }
  // New items: the rows in view are built anew from them.
  setItems(items) { this.items = items; this.byId = new Map(items.map((it) => [it.id, it])); this.shown = new Map(); this.layout(); }
  setFilter(f) { this.filter = f.toLowerCase(); this.layout(); }
  setGroup(on) { this.group = on; this.layout(); }
  header(k, text) { this.table.tHead.rows[0].cells[k].textContent = text; }
  // The list in view order: filtered, sorted, grouped.
  layout() {
    let list = this.filter ? this.items.filter((it) => (it.search || '').includes(this.filter)) : this.items.slice();
    if (this.sort !== null) {
      const get = this.columns[this.sort].get || (() => 0);
      const dir = this.desc ? -1 : 1;
      list.sort((a, b) => { const x = get(a), y = get(b); return x < y ? -dir : x > y ? dir : 0; });
    }
    if (this.group) {
      const groups = new Map();
      for (const it of list) { const g = it.group || '(virtual)'; if (!groups.has(g)) groups.set(g, []); groups.get(g).push(it); }
      list = [];
      for (const [g, members] of groups) {
        list.push({groupRow: g, count: members.length});
        if (!this.folded.has(g)) list.push(...members);
      }
    }
    this.rows = list;
    this.render(true);
  }
  render(force) {
    // The host grows with its rows up to its maximum height: lay out for the window's height.
    const h = Math.max(this.host.clientHeight, window.innerHeight);
    const first = Math.max(0, Math.floor(this.host.scrollTop / this.rowH) - 5);
    const last = Math.min(this.rows.length, first + Math.ceil(h / this.rowH) + 12);
    if (!force && first === this.first && last === this.last) return;
    this.first = first; this.last = last;
    // Rows already in view are kept as they are (their live cells are kept up to date):
    // scrolling and filtering build only the rows that come into view.
    const old = this.shown;
    this.shown = new Map();
    const rows = [];
    const spacer = (n) => { const tr = document.createElement('tr'); tr.style.height = `${n * this.rowH}px`; tr.className = 'spacer'; return tr; };
    if (first > 0) rows.push(spacer(first));
    for (let i = first; i < last; ++i) {
      const it = this.rows[i];
      if (it.groupRow !== undefined) {
        const tr = document.createElement('tr');
        tr.className = 'group';
        const td = tr.insertCell();
        td.colSpan = this.columns.length;
        td.textContent = `${this.folded.has(it.groupRow) ? '▸' : '▾'} ${it.groupRow} (${it.count})`;
        tr.addEventListener('click', () => {
          if (this.folded.has(it.groupRow)) this.folded.delete(it.groupRow); else this.folded.add(it.groupRow);
          this.layout();
        });
        rows.push(tr);
        continue;
      }
      let tr = old.get(it.id);
      if (!tr) {
        tr = document.createElement('tr');
        for (const c of this.columns) c.cell(tr.insertCell(), it);
        if (this.opts.rowClass) tr.className = this.opts.rowClass(it);
      }
      this.shown.set(it.id, tr);
      rows.push(tr);
    }
    if (last < this.rows.length) rows.push(spacer(this.rows.length - last));
    this.body.replaceChildren(...rows);
  }
  // Fills again the cells of one item when it is in view.
  refresh(id, it) {
    const tr = this.shown.get(id);
    if (!tr) return;
    this.columns.forEach((c, k) => { if (c.live) c.cell(tr.cells[k], it); });
    if (this.opts.rowClass) tr.className = this.opts.rowClass(it);
  }
}
const text = (f) => (td, it) => { td.textContent = f(it); };
const tables = {};

// ---- modules ----
const lossClass = (pct) => pct === undefined ? '' : pct >= 5 ? 'red' : pct >= 1 ? 'amber' : '';
function linkText(m) {
  if (!m) return '';
  if (m.fake) return 'FAKE: not polled';
  if (!m.contacted) return m.link ? 'never answered' : 'DOWN, never answered';
  return m.link ? 'up' : 'DOWN';
}
// Below the stamps' resolution on a loopback simulator; a cabin's network takes longer.
const rtt = (v) => v === undefined ? '–' : v < 0.01 ? '< 0.01' : fmt(v, v < 1 ? 3 : 2);
function countsText(win, all) {
  const w = win ? Object.entries(win).filter(([, n]) => n > 0).map(([k, n]) => `${k}=${n}`).join(' ') : '';
  const a = all ? Object.entries(all).filter(([, n]) => n > 0).map(([k, n]) => `${k}=${n}`).join(' ') : '';
  return `${w || '0'} · ${a || '0'}`;
}
function buildModules() {
  const cls = (f) => (td, it) => { const m = it.m || {}; const v = f(m); td.textContent = fmt(v, 1); td.className = lossClass(v); };
  tables.modules = new VTable($('modules'), [
    {label: '#', get: (it) => it.index, cell: text((it) => it.index)},
    {label: 'Module', get: (it) => it.name, cell: text((it) => it.name)},
    {label: 'Type', get: (it) => it.type, cell: text((it) => it.type)},
    {label: 'Address', get: (it) => it.address, cell: text((it) => it.address)},
    {label: 'Link', get: (it) => linkText(it.m), live: true, cell: (td, it) => {
      td.textContent = linkText(it.m);
      td.className = !it.m || it.m.fake ? '' : !it.m.link ? 'red' : !it.m.contacted ? 'amber' : '';
    }},
    {label: 'Sent/s', live: true, get: (it) => it.m?.sentPerS, cell: text((it) => fmt(it.m?.sentPerS, 1))},
    {label: 'Answ/s', title: 'answered per second', live: true, get: (it) => it.m?.answeredPerS, cell: text((it) => fmt(it.m?.answeredPerS, 1))},
    {label: 'Loss %', live: true, get: (it) => it.m?.lossPct ?? -1, cell: cls((m) => m.lossPct)},
    {label: 'Late %', live: true, get: (it) => it.m?.latePct ?? -1, cell: cls((m) => m.latePct)},
    {label: 'RTT med ms', title: 'round trip, median, from the frame sent to the answer\'s arrival', live: true, get: (it) => it.m?.rttMedianMs ?? -1, cell: text((it) => rtt(it.m?.rttMedianMs))},
    {label: 'RTT max ms', title: 'round trip, worst', live: true, get: (it) => it.m?.rttWorstMs ?? -1, cell: text((it) => rtt(it.m?.rttWorstMs))},
    {label: 'Last answer', title: 'ms since the last answer', live: true, get: (it) => it.m?.sinceMs ?? 1e12, cell: text((it) => it.m && it.m.sinceMs === undefined ? 'never' : fmt(it.m?.sinceMs, 0))},
    {label: 'Silent', title: 'silent periods in the window · since the start', live: true, get: (it) => it.m?.silentPeriods,
      cell: text((it) => it.m ? `${fmt(it.m.silentWindow ?? 0)} · ${fmt(it.m.silentPeriods ?? 0)}` : '')},
    {label: 'Rejected', title: 'rejected answers in the window · since the start', live: true,
      get: (it) => JSON.stringify(it.m?.rejected), cell: text((it) => it.m ? countsText(it.m.rejectedWindow, it.m.rejected) : '')},
  ], {rowClass: (it) => it.m && !it.m.fake && !it.m.link ? 'down' : ''});
  tables.modules.setItems(info.modules.map((mi, i) => ({id: i, index: i, name: mi.name, type: mi.type, address: mi.address,
    search: `${mi.name} ${mi.address}`.toLowerCase()})));
}
function showModules() {
  const t = tables.modules;
  const w = state.modules.find((m) => m.windowS)?.windowS;
  const span = w ? `${Math.round(w)} s` : 'window';
  t.header(7, `Loss % (${span})`); t.header(8, `Late % (${span})`);
  t.header(12, `Silent (${span} · start)`); t.header(13, `Rejected (${span} · start)`);
  state.modules.forEach((m, i) => {
    const it = t.items[i];
    if (!it) return;
    it.m = m;
    t.refresh(i, it);
  });
  // Kept for scripts and tests: the loss of each module's row.
  $('modules').dataset.loss = JSON.stringify(state.modules.map((m) => m.lossPct ?? null));
}

// ---- signals ----
function plotKey(name, volts) { return volts ? `${name}:raw` : name; }
function buildSignals() {
  const box = (volts) => (td, it) => {
    if (volts && !it.s.analogue) return;
    const b = document.createElement('input');
    b.type = 'checkbox';
    b.dataset.signal = it.s.name;
    if (volts) b.dataset.volts = '1', b.title = 'plot the reading in volts';
    b.checked = plotted.includes(plotKey(it.s.name, volts));
    b.addEventListener('change', () => togglePlot(plotKey(it.s.name, volts), b.checked, b));
    td.append(b);
    if (volts) td.append(' V');
  };
  tables.signals = new VTable($('signals'), [
    {label: 'Plot', get: (it) => plotted.includes(it.s.name) ? 0 : 1, cell: box(false)},
    {label: 'V', get: (it) => plotted.includes(plotKey(it.s.name, true)) ? 0 : 1, cell: box(true)},
    {label: 'Signal', get: (it) => it.s.name, cell: text((it) => it.s.name)},
    {label: 'Module', get: (it) => it.s.module, cell: text((it) => it.s.module)},
    {label: 'Kind', get: (it) => it.s.kind, cell: text((it) => it.s.kind)},
    {label: 'Dir', get: (it) => it.s.dir, cell: text((it) => it.s.dir)},
    {label: 'Raw', live: true, get: (it) => raw[it.id] ?? -1e12,
      cell: text((it) => raw[it.id] === null || raw[it.id] === undefined ? '' : `${fmt(raw[it.id])} ${it.s.unit}`.trim())},
    {label: 'Value', live: true, get: (it) => val[it.id] ?? -1e12,
      cell: text((it) => typeof val[it.id] === 'string' ? `"${val[it.id]}"` : fmt(val[it.id], 4))},
  ], {group: true});
  tables.signals.setItems(info.signals.map((s, i) => ({id: i, s, group: s.module,
    search: `${s.name} ${s.module} ${s.kind}`.toLowerCase()})));
  $('signals-count').textContent = `${info.signals.length} signals in ${info.modules.length} modules`;
}

// ---- tester ----
const pending = new Set();  // outputs with a write under way: their control is the user's
function showControl(input, s, force) {
  if (!input || (!force && (document.activeElement === input || pending.has(s.name)))) return;
  const v = val[s.index];
  if (s.text) { if (typeof v === 'string' && input.value !== v) input.value = v; return; }
  if (s.digital) { input.checked = v === 1 || v === true; return; }
  if (typeof v === 'number') { input.value = v; if (input.nextSibling) input.nextSibling.textContent = fmt(v, 2); }
}
async function setOutput(s, body, input) {
  pending.add(s.name);
  const ok = await write('api/set', Object.assign({signal: s.name}, body));
  pending.delete(s.name);
  // Refused: the control goes back to what the cabin has.
  if (!ok) showControl(input, s, true);
}
function buildTester() {
  const outputs = info.signals.map((s, i) => ({s, i})).filter((x) => x.s.output);
  tables.tester = new VTable($('tester'), [
    {label: 'Output', get: (it) => it.s.name, cell: text((it) => it.s.name)},
    {label: 'Module', get: (it) => it.s.module, cell: text((it) => it.s.module)},
    {label: 'Kind', get: (it) => it.s.kind, cell: text((it) => it.s.kind + (it.s.machinery ? ' ⚠' : ''))},
    {label: 'State', live: true, get: (it) => val[it.id] ?? 0,
      cell: text((it) => typeof val[it.id] === 'string' ? `"${val[it.id]}"` : fmt(val[it.id], 2))},
    {label: 'Set', live: true, cell: (td, it) => {
      const s = it.s;
      if (td.firstChild) return showControl(it.input, s);  // a refresh: the control shows the state
      let input;
      if (s.text) {
        input = document.createElement('input');
        input.type = 'text'; input.maxLength = 200;
        const send = document.createElement('button');
        send.textContent = 'Send';
        send.addEventListener('click', () => setOutput(s, {text: input.value}, input));
        td.append(input, send);
      } else if (s.digital) {
        input = document.createElement('input');
        input.type = 'checkbox';
        input.addEventListener('change', () => setOutput(s, {value: input.checked ? 1 : 0}, input));
        td.append(input);
      } else {
        input = document.createElement('input');
        input.type = 'range';
        input.min = 0; input.max = s.pwm ? 1 : 100; input.step = s.pwm ? 0.01 : 0.1; input.value = 0;
        const shown = document.createElement('span');
        input.addEventListener('input', () => { shown.textContent = input.value; });
        input.addEventListener('change', () => setOutput(s, {value: Number(input.value)}, input));
        td.append(input, shown);
      }
      input.dataset.signal = s.name;
      it.input = input;
      showControl(input, s);
    }},
  ], {group: true});
  tables.tester.setItems(outputs.map(({s, i}) => ({id: i, s, group: s.module,
    search: `${s.name} ${s.module} ${s.kind}`.toLowerCase()})));
  $('step').addEventListener('click', () => write('api/step', {on: $('step').dataset.on !== '1'}));
  $('step-pause').addEventListener('click', () => write('api/step', {action: state?.step.paused ? 'resume' : 'pause'}));
  $('step-back').addEventListener('click', () => write('api/step', {action: 'back'}));
  $('step-next').addEventListener('click', () => write('api/step', {action: 'next'}));
  $('step-confirm-yes').addEventListener('click', () => write('api/step', {action: 'confirm'}));
  $('step-confirm-skip').addEventListener('click', () => write('api/step', {action: 'next'}));
}

// ---- diagnosis ----
function buildDiagnosis() {
  const byName = info.byName = Object.fromEntries(info.signals.map((s) => [s.name, s]));
  tables.diagnosis = new VTable($('diagnosis'), [
    {label: 'Signal', get: (it) => it.d.signal, cell: text((it) => it.d.signal)},
    {label: 'Module', get: (it) => byName[it.d.signal]?.module, cell: text((it) => byName[it.d.signal]?.module || '')},
    {label: 'Calibrated V', cell: text((it) => it.d.changes !== undefined ? '' :
      `${fmt(byName[it.d.signal]?.calMin, 2)} – ${fmt(byName[it.d.signal]?.calMax, 2)}`)},
    {label: 'Min V', get: (it) => it.d.min, cell: text((it) => it.d.changes !== undefined ? '' : fmt(it.d.min))},
    {label: 'Max V', get: (it) => it.d.max, cell: text((it) => it.d.changes !== undefined ? '' : fmt(it.d.max))},
    {label: 'Rest V', get: (it) => it.d.rest, cell: text((it) => it.d.changes !== undefined ? '' : fmt(it.d.rest))},
    {label: 'Noise V', get: (it) => it.d.noise, cell: text((it) => it.d.changes !== undefined ? '' : fmt(it.d.noise, 4))},
    {label: 'Changes', get: (it) => it.d.changes ?? -1, cell: text((it) => it.d.changes ?? '')},
    {label: 'Findings', get: (it) => it.order, cell: (td, it) => { td.textContent = (it.d.flags || []).join(', '); td.className = 'flag'; }},
  ]);
  $('diag-reset').addEventListener('click', () => write('api/diagnosis/reset', {viewer}).then((ok) => ok && poll()));
}
function showDiagnosis() {
  const t = tables.diagnosis;
  const byName = info.byName;
  t.setItems(diagnosis.channels.map((d, k) => ({id: d.signal, d, order: k, group: byName[d.signal]?.module,
    search: `${d.signal} ${(d.flags || []).join(' ')}`.toLowerCase()})));
  const flagged = diagnosis.channels.filter((d) => d.flags && d.flags.length).length;
  $('diag-since').textContent = `this page's own, since ${clock(diagnosis.since)}; ${flagged} with findings` +
    ' (noise is the standard deviation at rest)';
}

// ---- calibration and record ----
function buildCalibration() {
  const sel = $('cal-signal');
  for (const s of info.signals.filter((x) => x.analogue)) sel.add(new Option(s.name, s.name));
  $('cal-rest').addEventListener('click', () => write('api/calibrate', {signal: sel.value, step: 'rest'}));
  $('cal-end').addEventListener('click', () => write('api/calibrate', {signal: sel.value, step: 'end'}));
  $('cal-column').addEventListener('click', () => write('api/calibrate', {signal: sel.value, step: 'column'}));
  $('rec-start').addEventListener('click', () => write('api/record', {on: true}));
  $('rec-stop').addEventListener('click', () => write('api/record', {on: false}));
}
function showWrites() {
  const c = state.calibration;
  let text = '';
  if (c.signal) {
    if (c.running) text = `${c.signal}: calibrating… ${(c.elapsedMs / 1000).toFixed(1)} s` +
      (c.column ? ' (the column is driven to its centre; about 5 s)' : '');
    else if (c.done) {
      text = `${c.signal}: result ${c.result} (${{1: 'done', 0: 'refused', '-1': 'unknown signal', '-2': 'file not writable'}[c.result] || ''}), ` +
        `read at rest ${fmt(c.rest)} V and at the end ${fmt(c.end)} V`;
      if (c.result === 1 && c.writtenMin !== undefined) text += `; written ${fmt(c.writtenMin)} – ${fmt(c.writtenMax)} V: ` +
        `the dead zone of ${fmt(c.deadZone)} V (DEAD_ZONE_FOR_CALIBRATION) is taken off each end`;
    } else if (c.rest !== undefined) text = `${c.signal}: rest taken at ${fmt(c.rest)} V; now move it to its end and press 2.`;
  }
  $('cal-state').textContent = text;
  $('cal-line').textContent = c.done ? (c.line ? `written: ${c.line}` : 'no declaration line found') : '';
  const st = state.step;
  $('step').dataset.on = st.on ? '1' : '0';
  $('step').textContent = st.on ? 'Stop stepping' : `Step through the ${st.of ?? ''} physical outputs`;
  for (const id of ['step-pause', 'step-back', 'step-next']) $(id).hidden = !st.on;
  $('step-pause').textContent = st.paused ? 'Resume' : 'Pause';
  $('step-state').textContent = st.on ? `${st.index} of ${st.of}: ${st.signal} (${st.module}, ${st.kind})` +
    (st.confirm ? ' waits for your confirmation' : st.paused ? ' paused' : ' on') : '';
  $('step-confirm').hidden = !(st.on && st.confirm);
  if (st.on && st.confirm) $('step-confirm-text').textContent =
    `${st.signal} is a ${st.kind === 'RELAY' ? 'relay' : 'motion output'}: it moves machinery. Make sure nobody is in reach.`;
  const r = state.record;
  $('rec-state').textContent = r.elsewhere ? 'the monitor records with --record'
    : r.on ? `recording… ${fmt(r.seconds, 1)} s, ${bytes(r.bytes)} (stops by itself at ${bytes(r.capBytes)})`
    : r.available ? `capture ready${r.capped ? `: it stopped at its cap of ${bytes(r.capBytes)}` : ''}` : '';
  $('rec-download').hidden = !r.available;
  $('rec-download').href = `api/capture.pcap?token=${encodeURIComponent(token)}`;  // the download asks the token
  $('rec-download').href = `api/capture.pcap?token=${encodeURIComponent(token)}`;  // the download asks the token
}

// ---- event log ----
function buildEvents() {
  tables.events = new VTable($('events'), [
    {label: 'Time', get: (it) => it.e.t, cell: text((it) => clock(it.e.t))},
    {label: 'Kind', get: (it) => it.e.kind, cell: (td, it) => { td.textContent = it.e.kind; td.className = `kind-${it.e.kind}`; }},
    {label: 'What happened', get: (it) => it.e.text, cell: text((it) => it.e.text)},
  ]);
  $('events-note').textContent = info.readOnly
    ? 'attached: links and cycle stalls as the channel shows them (the watchdog, joysticks and calibrations need --host)'
    : 'links, cycle stalls, automatic calibration, watchdog, joysticks, calibrations written';
}
function addEvents(list) {
  for (const e of list) if (!events.length || e.seq > events[0].seq) events.unshift(e);
  tables.events.setItems(events.map((e) => ({id: e.seq, e, search: `${e.kind} ${e.text}`.toLowerCase()})));
  $('events-count').textContent = events.length ? `(${events.length})` : '';
}

// ---- the live stream ----
function applyChanges(changes) {
  for (const [i, r, v] of changes) {
    raw[i] = r; val[i] = v;
    tables.signals.refresh(i, tables.signals.byId.get(i));
    const it = tables.tester.byId.get(i);
    if (it) tables.tester.refresh(i, it);
  }
}
function takeLive(d) {
  const t0 = performance.now();
  if (d.c) applyChanges(d.c);
  if (d.s) { state = d.s; showModules(); showWrites(); }
  if (d.d) { diagnosis = d.d; showDiagnosis(); }
  if (d.e) addEvents(d.e);
  perf.refreshes.push(performance.now() - t0);
  // How long after its cycle a change reached the table's cells, at most: it came in a
  // cycle after the one the last event showed.
  if (d.c && d.atWall && perf.lastAt) perf.lags.push(Date.now() - perf.lastAt);
  if (d.atWall) perf.lastAt = d.atWall;
  for (const a of [perf.refreshes, perf.lags]) if (a.length > 4000) a.splice(0, 2000);
}
// One connection a page (a browser opens few to one server): the plotted frames come with
// the rest; a change of the plotted series opens it again.
let live = null;
function openLive() {
  if (live) live.close();
  const plot = plotted.length ? `&history=${keepS}&signals=${plotted.map((k) => encodeURIComponent(k).replace(/%3A/g, ':')).join(',')}` : '';
  // With the token the stream has a connection kept for it.
  live = new EventSource(`api/live?viewer=${viewer}${plot}` + (token ? `&token=${encodeURIComponent(token)}` : ''));
  live.onopen = () => { $('status').textContent = 'live'; };
  live.onerror = () => { $('status').textContent = 'disconnected: reconnecting…'; };
  live.onmessage = (e) => {
    const d = JSON.parse(e.data);
    if (d.p) { lostFrames += d.p.lost; merge(d.p); dirty = true; }
    takeLive(d);
  };
}
// One look at everything, as a script would (after a reset, say).
async function poll() {
  const st = await (await fetch(`api/state?viewer=${viewer}`)).json();
  diagnosis = {since: st.diagnosisSince, channels: st.diagnosis};
  showDiagnosis();
}

// ---- plot ----
const saved = JSON.parse(localStorage.getItem('zrn-plot') || '{}');
let plotted = Array.isArray(saved.plotted) ? saved.plotted : [];  // keys: NAME, or NAME:raw for volts
// Every frame received: frame numbers, times (s) and a series per key.
let store = {n: [], t: [], s: new Map()};
let chart = null, dirty = false, lostFrames = 0, paused = false, frozen = null;
let zoom = null;        // {min, max} held until reset
let cursors = [];       // up to two times (s)
const keepS = 120;      // the longest window

function savePlot() { localStorage.setItem('zrn-plot', JSON.stringify({plotted, window: windowS()})); }
function windowS() { return Number($('window').value); }
function signalOf(key) { return info.signals.find((s) => s.name === key.replace(/:raw$/, '')); }
// The axis each key is drawn against.
function scaleOf(key) {
  const s = signalOf(key);
  if (key.endsWith(':raw')) return 'V';
  if (!s) return 'value';
  if (s.digital) return 'bit';
  if (s.analogue || s.pwm) return 'norm';
  return 'value';
}
const scaleLabel = {V: 'volts, V', norm: 'normalised, 0–1', bit: 'bit, 0/1', value: 'value'};

function togglePlot(key, on, box) {
  if (on && !plotted.includes(key) && plotted.length >= maxPlotted) {
    if (box) box.checked = false;
    say(`at most ${maxPlotted} series plot at once: untick one first`, true);
    return;
  }
  plotted = plotted.filter((n) => n !== key);
  if (on) plotted.push(key);
  savePlot();
  openStream();
}

// Lays an event's frames beside those kept: a frame the store has gets the values of the
// new series, older and newer ones are added at their end.
function merge(d) {
  const keys = plotted.slice();
  for (const k of keys) if (!store.s.has(k)) store.s.set(k, new Array(store.n.length).fill(null));
  const m = d.t.length;
  if (!m) return;
  const lastN = store.n.length ? store.n[store.n.length - 1] : -1;
  const firstN = store.n.length ? store.n[0] : Infinity;
  const before = {n: [], t: [], v: keys.map(() => [])};
  for (let k = 0; k < m; ++k) {
    const fn = d.n + k;
    if (fn > lastN) {
      store.n.push(fn); store.t.push(d.t[k]);
      keys.forEach((key, j) => store.s.get(key).push(d.v[j][k]));
      for (const [key, arr] of store.s) if (!keys.includes(key)) arr.push(null);
    } else if (fn < firstN) {
      before.n.push(fn); before.t.push(d.t[k]); keys.forEach((key, j) => before.v[j].push(d.v[j][k]));
    } else {
      let lo = 0, hi = store.n.length - 1;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (store.n[mid] < fn) lo = mid + 1; else hi = mid; }
      if (store.n[lo] === fn) keys.forEach((key, j) => { store.s.get(key)[lo] = d.v[j][k]; });
    }
  }
  if (before.n.length) {
    store.n = before.n.concat(store.n); store.t = before.t.concat(store.t);
    for (const [key, arr] of store.s) {
      const j = keys.indexOf(key);
      store.s.set(key, (j >= 0 ? before.v[j] : new Array(before.n.length).fill(null)).concat(arr));
    }
  }
  // Only the longest window is kept.
  const keepFrom = store.t[store.t.length - 1] - keepS;
  let drop = 0;
  while (drop < store.t.length && store.t[drop] < keepFrom) ++drop;
  if (drop > 2000 || (drop && store.t.length > 100000)) {
    store.n = store.n.slice(drop); store.t = store.t.slice(drop);
    for (const [key, arr] of store.s) store.s.set(key, arr.slice(drop));
  }
}

function openStream() {
  for (const key of [...store.s.keys()]) if (!plotted.includes(key)) store.s.delete(key);
  if (!plotted.length) store = {n: [], t: [], s: new Map()};
  lostFrames = 0;
  makeChart();
  // History reaching back over the window: a new series fills in what the monitor keeps.
  if (info) openLive();
}

function plotData() {
  return [store.t].concat(plotted.map((k) => store.s.get(k) || []));
}

function makeChart() {
  $('chart').textContent = '';
  chart = null;
  frozen = null;
  if (typeof uPlot === 'undefined') {
    $('plot-info').textContent = 'the chart library is not installed (tools/install-web.sh)';
    return;
  }
  if (!plotted.length) { $('plot-info').textContent = 'tick signals in the table below to plot them'; return; }
  const colours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#17becf',
    '#bcbd22', '#7f7f7f', '#393b79', '#ad494a'];
  const scales = [...new Set(plotted.map(scaleOf))];
  const dark = matchMedia('(prefers-color-scheme: dark)').matches;
  const axisColour = dark ? '#dfe3ea' : '#1d2330', grid = {stroke: dark ? '#ffffff1f' : '#0000001a', width: 1};
  const scaleOpts = {x: {time: false}};
  for (const sc of scales) scaleOpts[sc] = sc === 'bit' ? {range: [-0.1, 1.1]} : sc === 'norm' ? {range: (u, lo, hi) => [Math.min(0, lo), Math.max(1, hi)]} : {auto: true};
  const axes = [{label: 'process time, s', stroke: axisColour, grid}].concat(scales.map((sc, k) => ({
    scale: sc, label: scaleLabel[sc], side: k % 2 ? 1 : 3, stroke: axisColour, grid: k ? {show: false} : grid})));
  chart = new uPlot({
    width: Math.max(400, $('chart').clientWidth - 10), height: 320,
    scales: scaleOpts, axes,
    cursor: {drag: {x: true, y: false, setScale: false}},
    series: [{label: 't'}].concat(plotted.map((k, i) => ({label: k.endsWith(':raw') ? `${k.slice(0, -4)} (V)` : k,
      scale: scaleOf(k), stroke: colours[i % colours.length], width: 1.5, spanGaps: false}))),
    hooks: {
      setSelect: [(u) => {
        if (u.select.width < 3) return;
        zoom = {min: u.posToVal(u.select.left, 'x'), max: u.posToVal(u.select.left + u.select.width, 'x')};
        u.setSelect({left: 0, width: 0, top: 0, height: 0}, false);
        dirty = true;
      }],
      draw: [(u) => {
        const ctx = u.ctx;
        cursors.forEach((c, k) => {
          const x = Math.round(u.valToPos(c, 'x', true));
          if (x < u.bbox.left || x > u.bbox.left + u.bbox.width) return;
          ctx.save(); ctx.strokeStyle = k ? '#d62728' : '#1f77b4'; ctx.setLineDash([5, 4]); ctx.lineWidth = 1.5;
          ctx.beginPath(); ctx.moveTo(x, u.bbox.top); ctx.lineTo(x, u.bbox.top + u.bbox.height); ctx.stroke();
          ctx.fillStyle = ctx.strokeStyle; ctx.fillText(k ? 'B' : 'A', x + 3, u.bbox.top + 12); ctx.restore();
        });
      }],
    },
  }, plotData(), $('chart'));
  chart.over.addEventListener('click', (e) => {
    if (chart.select.width > 2) return;
    const t = chart.posToVal(e.offsetX, 'x');
    cursors = cursors.length >= 2 ? [t] : cursors.concat([t]);
    showCursors();
    chart.redraw(false);
  });
  dirty = true;
}

// The value of a series at time t: the frame at or before it.
function valueAt(data, k, t) {
  const ts = data[0];
  let lo = 0, hi = ts.length - 1;
  if (hi < 0) return null;
  while (lo < hi) { const mid = (lo + hi + 1) >> 1; if (ts[mid] <= t) lo = mid; else hi = mid - 1; }
  return data[k][lo];
}
function showCursors() {
  const out = $('cursor-readout');
  out.textContent = '';
  if (!cursors.length || !chart) return;
  const data = frozen || plotData();
  const table = document.createElement('table');
  const head = table.insertRow();
  for (const h of ['', 'A', 'B', 'B − A']) head.insertCell().textContent = h;
  const [a, b] = cursors;
  const row = (label, va, vb) => {
    const tr = table.insertRow();
    tr.insertCell().textContent = label;
    tr.insertCell().textContent = fmt(va, 4);
    tr.insertCell().textContent = vb === undefined ? '' : fmt(vb, 4);
    tr.insertCell().textContent = vb === undefined || va === null || vb === null ? '' : fmt(vb - va, 4);
  };
  row('time, s', a, b);
  plotted.forEach((key, k) => row(key, valueAt(data, k + 1, a), b === undefined ? undefined : valueAt(data, k + 1, b)));
  out.append(table);
}

// The span shown: the zoom when one holds, else the window up to the newest frame.
function shownSpan(data) {
  const ts = data[0];
  const last = ts.length ? ts[ts.length - 1] : 0;
  return zoom || {min: last - windowS(), max: last};
}
function draw() {
  if (dirty && chart) {
    dirty = false;
    if (!paused) frozen = null;
    const data = paused ? (frozen = frozen || plotData().map((a) => a.slice())) : plotData();
    chart.setData(data, false);
    const span = shownSpan(data);
    chart.setScale('x', span);
    const n = data[0].length;
    const firstT = n ? data[0][0] : 0;
    const covered = n ? Math.min(windowS(), data[0][n - 1] - firstT) : 0;
    $('plot-info').textContent = `${plotted.length} series; ${n} cycles kept` +
      (n && covered < windowS() - 0.5 && !zoom ? `; the ${windowS()} s window has ${covered.toFixed(1)} s of data so far` : '') +
      (zoom ? `; zoomed to ${zoom.min.toFixed(2)}–${zoom.max.toFixed(2)} s (Reset zoom to follow again)` : '') +
      (paused ? '; PAUSED' : '') + (lostFrames ? `, ${lostFrames} lost` : '');
    if (cursors.length) showCursors();
  }
  requestAnimationFrame(draw);
}
setInterval(() => { if (!paused) dirty = true; }, 250);  // the window moves on between frames

function pan(share) {
  const data = frozen || plotData();
  const span = shownSpan(data);
  const w = span.max - span.min;
  zoom = {min: span.min + w * share, max: span.max + w * share};
  dirty = true;
}

function downloadCsv() {
  if (!plotted.length) return say('nothing plotted', true);
  const data = frozen || plotData();
  const {min: lo, max: hi} = shownSpan(data);
  const rows = [['time_s'].concat(plotted).join(',')];
  for (let i = 0; i < data[0].length; ++i) {
    const t = data[0][i];
    if (t < lo || t > hi) continue;
    rows.push([t].concat(plotted.map((_, k) => data[k + 1][i] ?? '')).join(','));
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([rows.join('\n') + '\n'], {type: 'text/csv'}));
  a.download = 'plot.csv';
  a.click();
  return rows;
}

// For tests and scripts: what the chart holds and shows.
window.dashboard = {
  plotted: () => plotted.slice(), data: () => plotData(), chart: () => chart, perf, viewer,
  shown: () => chart ? {min: chart.scales.x.min, max: chart.scales.x.max} : null,
  csv: () => downloadCsv(), paused: () => paused, zoom: () => zoom, cursors: () => cursors.slice(),
  setCursors: (c) => { cursors = c.slice(0, 2); showCursors(); }, events: () => events.slice(),
  diagnosis: () => diagnosis, values: () => ({raw, val}),
};

async function main() {
  info = await (await fetch('api/info')).json();
  info.signals.forEach((s, i) => { s.index = i; });
  if (info.readOnly) {
    document.body.classList.add('readonly');
    $('mode').textContent = 'read-only: watching a cabin another program runs';
  } else if (!token) {
    $('mode').textContent = 'no token in the URL: writes are refused';
  }
  plotted = plotted.filter((k) => signalOf(k));
  if (saved.window) $('window').value = saved.window, $('window-s').textContent = saved.window;
  buildModules(); buildSignals(); buildTester(); buildDiagnosis(); buildCalibration(); buildEvents();
  for (const f of document.querySelectorAll('input.filter')) {
    f.addEventListener('input', () => {
      const t0 = performance.now();
      tables[f.dataset.for].setFilter(f.value);
      perf.filters.push(performance.now() - t0);
    });
  }
  for (const g of document.querySelectorAll('input.group')) g.addEventListener('change', () => tables[g.dataset.for].setGroup(g.checked));
  $('window').addEventListener('input', () => { $('window-s').textContent = $('window').value; savePlot(); dirty = true; });
  $('csv').addEventListener('click', downloadCsv);
  $('pause').addEventListener('click', () => {
    paused = !paused;
    $('pause').textContent = paused ? 'Resume' : 'Pause';
    dirty = true;
  });
  $('zoom-reset').addEventListener('click', () => { zoom = null; dirty = true; });
  $('pan-left').addEventListener('click', () => pan(-0.25));
  $('pan-right').addEventListener('click', () => pan(0.25));
  $('cursors-clear').addEventListener('click', () => { cursors = []; showCursors(); if (chart) chart.redraw(false); });
  $('plot-clear').addEventListener('click', () => {
    plotted = []; savePlot(); openStream();
    for (const b of document.querySelectorAll('#signals input[type=checkbox]')) b.checked = false;
  });
  document.addEventListener('keydown', (e) => {
    if (e.target.tagName === 'INPUT' || e.target.tagName === 'SELECT') return;
    if (e.key === 'ArrowLeft') pan(-0.25);
    if (e.key === 'ArrowRight') pan(0.25);
  });
  // The chart's colours follow the system's setting when it changes.
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => makeChart());
  openStream();
  requestAnimationFrame(draw);
}
main();
