// The fleet page: every cabin in one table from /api/fleet (what zrntelvo-fleet last read
// from Prometheus), refreshed as often as the server asks Prometheus. Read-only.
'use strict';
(function () {
  const body = document.querySelector('#fleet tbody');
  const words = {down: 'agent down', fault: 'fault', warning: 'warning', silent: 'no diagnostics', idle: 'closed', ok: 'ok'};
  const sparks = new Map();  // cabin -> uPlot
  let last = null;

  const pct = (v) => (v === null || v === undefined ? '' : (100 * v).toFixed(1));
  const ms = (v) => (v === null || v === undefined ? '' : (1000 * v).toFixed(2));
  function text(tag, t, cls) {
    const e = document.createElement(tag);
    if (t !== undefined) e.textContent = t;
    if (cls) e.className = cls;
    return e;
  }
  function link(href, label) {
    const a = text('a', label);
    a.href = href;
    a.target = '_blank';
    a.rel = 'noopener';
    return a;
  }

  function spark(cell, c) {
    if (typeof uPlot === 'undefined') return;
    const [t, v] = c.spark;
    const data = [t, v.map((x) => (x === null ? null : 100 * x))];
    let u = sparks.get(c.cabin);
    if (u && u.root.parentNode !== cell) { u.destroy(); u = null; }
    if (!u) {
      u = new uPlot({width: 180, height: 36, class: 'spark', legend: {show: false}, cursor: {show: false}, padding: [4, 2, 4, 2],
        axes: [{show: false}, {show: false}], scales: {x: {time: true}, y: {range: (_u, lo, hi) => [0, Math.max(hi, 5)]}},
        series: [{}, {stroke: '#c0392b', width: 1.5, fill: '#c0392b22', spanGaps: false, points: {show: false}}]}, data, cell);
      sparks.set(c.cabin, u);
    } else {
      u.setData(data);
    }
  }

  function row(c) {
    const tr = text('tr', undefined, 'status-' + c.status);
    tr.dataset.cabin = c.cabin;
    tr.dataset.status = c.status;
    tr.appendChild(text('td', c.cabin, 'cabin'));
    tr.appendChild(text('td', words[c.status] || c.status, 'status'));
    // The worst module only when something is wrong with it: down, or losing answers (at
    // least the 0.1 % the loss column shows).
    const w = c.worst && (!c.worst.linked || c.worst.loss >= 0.001) ? c.worst : null;
    const worst = !w ? '' : `${w.module} ${w.name}` + (w.linked ? '' : ' (down)');
    const wc = text('td', worst, 'worst');
    if (w) wc.dataset.module = w.module;
    tr.appendChild(wc);
    const loss = text('td', pct(c.loss), 'loss');
    loss.dataset.loss = c.loss === null ? '' : c.loss;
    tr.appendChild(loss);
    tr.appendChild(text('td', ms(c.roundTrip), 'rtt'));
    tr.appendChild(text('td', String(c.safeToday) + (c.safeNow === 1 ? ' (now)' : ''), 'safe'));
    const al = text('td', undefined, 'alerts');
    for (const a of c.alerts) {
      const s = text('span', a.name.replace(/^Zrntelvo/, '') + (a.moduleName ? ' ' + a.moduleName : ''), 'alert ' + a.state);
      s.title = a.summary + (a.state === 'pending' ? ' (pending)' : '');
      s.dataset.alert = a.name;
      s.dataset.state = a.state;
      al.appendChild(s);
    }
    tr.appendChild(al);
    const sp = text('td', undefined, 'sparkline');
    tr.appendChild(sp);
    const links = text('td', undefined, 'links');
    if (c.dashboard) links.appendChild(link(c.dashboard, 'dashboard')).classList.add('dashboard');
    if (c.bundle) links.appendChild(link(c.bundle, 'bundle')).classList.add('bundle');
    tr.appendChild(links);
    return [tr, sp];
  }

  function render(f) {
    const cabins = f.cabins.slice().sort((a, b) => a.cabin.localeCompare(b.cabin, undefined, {numeric: true}));
    body.replaceChildren();
    for (const c of cabins) {
      const [tr, sp] = row(c);
      body.appendChild(tr);
      spark(sp, c);
    }
    for (const name of [...sparks.keys()])
      if (!cabins.some((c) => c.cabin === name)) { sparks.get(name).destroy(); sparks.delete(name); }
    const count = (s) => cabins.filter((c) => c.status === s).length;
    const bad = count('down') + count('fault');
    document.getElementById('summary').textContent =
      `${cabins.length} cabins: ${bad} faulty, ${count('warning')} warning, ${count('ok')} ok`;
    document.getElementById('source').textContent = `Prometheus ${f.prometheus}, job ${f.job}` +
      (f.updated ? `, read ${new Date(f.updated * 1000).toLocaleTimeString()}` : '');
  }

  function say(msg) {
    const m = document.getElementById('message');
    m.textContent = msg;
    m.className = msg ? 'error' : '';
  }

  async function poll() {
    let wait = 5000;
    try {
      const r = await fetch('api/fleet', {cache: 'no-store'});
      if (!r.ok) throw new Error(`the fleet server answered ${r.status}`);
      const f = await r.json();
      wait = Math.max(1000, 1000 * (f.refresh || 5));
      last = f;
      render(f);
      say(f.error ? f.error + (f.updated ? ' (showing what it said last)' : '') : '');
    } catch (e) {
      say('the fleet server does not answer: ' + e.message);
    }
    setTimeout(poll, wait);
  }
  window.fleet = {last: () => last};
  poll();
})();
