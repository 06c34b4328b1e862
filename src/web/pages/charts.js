// The charts: players over time for one server or every one (24 hours, 7 days, 30 days), and the
// fleet's day, a strip a server. Drawn on canvases here, from /api/charts/players; names go into
// the page as text only.
'use strict';

(function () {
    const {$, el, clear, show, api} = Morva;
    const Palette = ['#1f6fc5', '#d0473f', '#2e9a4a', '#e08a00', '#7a4fb0', '#11928a', '#9a6a2f', '#c0367a'];
    const Empty = 'No player counts recorded yet.';
    const FleetStep = 900; // a strip cell: a quarter of an hour
    let range = '24h';
    let server = '';
    let shown = null; // the answer the chart shows (the browser test compares it)
    let asked = 0;

    const pad = (n) => String(n).padStart(2, '0');

    // A canvas as large as it is on the screen, in device pixels; its context in CSS pixels.
    function context(canvas) {
        const ratio = window.devicePixelRatio || 1;
        const width = Math.max(1, Math.round(canvas.clientWidth));
        const height = Math.max(1, Math.round(canvas.clientHeight));
        canvas.width = width * ratio;
        canvas.height = height * ratio;
        const g = canvas.getContext('2d');
        g.setTransform(ratio, 0, 0, ratio, 0, 0);
        g.clearRect(0, 0, width, height);
        return {g, width, height};
    }

    // 1, 2, 5 times a power of ten, so that `max` takes about five steps.
    function niceStep(max) {
        const raw = Math.max(1, max / 5);
        const power = Math.pow(10, Math.floor(Math.log10(raw)));
        for (const f of [1, 2, 5, 10])
            if (f * power >= raw)
                return f * power;
        return 10 * power;
    }

    function timeTick(span) {
        for (const s of [3600, 2 * 3600, 3 * 3600, 6 * 3600, 12 * 3600, 86400, 2 * 86400, 5 * 86400, 7 * 86400])
            if (span / s <= 8)
                return s;
        return 14 * 86400;
    }

    function tickText(t, tick) {
        const d = new Date(t * 1000);
        return tick < 86400 ? pad(d.getHours()) + ':' + pad(d.getMinutes())
                            : pad(d.getMonth() + 1) + '-' + pad(d.getDate());
    }

    function drawChart(data) {
        const canvas = $('chart');
        const {g, width, height} = context(canvas);
        const left = 44, right = 12, top = 10, bottom = 26;
        const w = width - left - right, h = height - top - bottom;
        const from = data.from, to = data.to, step = data.step;
        let max = 1;
        for (const s of data.servers)
            for (const p of s.points)
                max = Math.max(max, p[1]);
        const yStep = niceStep(max);
        const yMax = Math.ceil(max / yStep) * yStep;
        const x = (t) => left + ((t - from) / Math.max(1, to - from)) * w;
        const y = (n) => top + h - (n / yMax) * h;

        g.font = '12px system-ui, sans-serif';
        g.fillStyle = '#ffffff';
        g.fillRect(left, top, w, h);
        g.strokeStyle = '#e0e0e0';
        g.fillStyle = '#404040';
        g.lineWidth = 1;
        g.textAlign = 'right';
        g.textBaseline = 'middle';
        for (let n = 0; n <= yMax; n += yStep) {
            g.beginPath();
            g.moveTo(left, Math.round(y(n)) + 0.5);
            g.lineTo(left + w, Math.round(y(n)) + 0.5);
            g.stroke();
            g.fillText(String(n), left - 6, y(n));
        }
        const tick = timeTick(to - from);
        // Ticks on whole local hours or days.
        const offset = new Date(from * 1000).getTimezoneOffset() * 60;
        g.textAlign = 'center';
        g.textBaseline = 'top';
        for (let t = Math.ceil((from - offset) / tick) * tick + offset; t <= to; t += tick) {
            g.beginPath();
            g.moveTo(Math.round(x(t)) + 0.5, top);
            g.lineTo(Math.round(x(t)) + 0.5, top + h);
            g.stroke();
            g.fillText(tickText(t, tick), x(t), top + h + 6);
        }
        g.strokeStyle = '#a0a0a0';
        g.strokeRect(left + 0.5, top + 0.5, w - 1, h - 1);

        // A line a server, broken where it sent nothing for a quarter of an hour or a few steps.
        const gap = Math.max(3 * step, 900);
        g.lineWidth = 2;
        g.lineJoin = 'round';
        data.servers.forEach((s, i) => {
            g.strokeStyle = Palette[i % Palette.length];
            g.beginPath();
            let last = null;
            for (const [t, n] of s.points) {
                if (last === null || t - last > gap) {
                    // A lone point is still seen.
                    g.moveTo(x(t), y(n));
                    g.lineTo(x(t) + 1, y(n));
                } else {
                    g.lineTo(x(t), y(n));
                }
                last = t;
            }
            g.stroke();
        });
    }

    function renderLegend(data) {
        const legend = $('chart-legend');
        clear(legend);
        data.servers.forEach((s, i) => {
            const item = el('li');
            const swatch = el('span', 'swatch');
            swatch.style.backgroundColor = Palette[i % Palette.length];
            item.appendChild(swatch);
            item.appendChild(el('span', 'name', s.name));
            const peak = s.points.reduce((m, p) => Math.max(m, p[1]), 0);
            item.appendChild(el('span', 'note', ' peak ' + peak));
            legend.appendChild(item);
        });
    }

    async function loadChart() {
        const ask = ++asked;
        for (const b of document.querySelectorAll('#charts-ranges button'))
            b.classList.toggle('current', b.dataset.range === range);
        let data;
        try {
            data = await api('GET', '/api/charts/players' + Morva.query({server, range}));
        } catch (e) {
            if (e.status !== 401)
                Morva.message('Could not read the player counts: ' + e.message);
            return;
        }
        if (ask !== asked)
            return;
        const empty = !data.servers.length;
        show($('charts-empty'), empty);
        show($('chart-box'), !empty);
        shown = data;
        if (empty) {
            clear($('chart-legend'));
            return;
        }
        drawChart(data);
        renderLegend(data);
    }

    function drawStrip(canvas, points, from, peak) {
        const {g, width, height} = context(canvas);
        const cells = Math.round(86400 / FleetStep);
        const cell = width / cells;
        g.fillStyle = '#f2f2f2';
        g.fillRect(0, 0, width, height);
        for (const [t, n] of points) {
            const i = Math.floor((t - from) / FleetStep);
            if (i < 0 || i >= cells)
                continue;
            // From pale to the chart's blue as the count nears the fleet's peak; no players is pale.
            const share = peak > 0 ? n / peak : 0;
            const mix = (a, b) => Math.round(a + (b - a) * share);
            g.fillStyle = 'rgb(' + mix(214, 31) + ',' + mix(230, 111) + ',' + mix(245, 197) + ')';
            g.fillRect(Math.floor(i * cell), 0, Math.ceil(cell), height);
        }
    }

    async function loadFleet() {
        let data;
        try {
            data = await api('GET', '/api/charts/players' + Morva.query({range: '24h', step: FleetStep}));
        } catch (e) {
            return;
        }
        const body = $('fleet').tBodies[0];
        clear(body);
        show($('fleet-empty'), !data.servers.length);
        show($('fleet-box'), data.servers.length > 0);
        const peak = data.servers.reduce((m, s) => s.points.reduce((k, p) => Math.max(k, p[1]), m), 0);
        const select = $('charts-server');
        while (select.options.length > 1)
            select.remove(1);
        const strips = [];
        for (const s of data.servers) {
            const option = el('option', null, s.name);
            option.value = s.name;
            select.appendChild(option);
            const row = el('tr', 'link');
            row.dataset.server = s.name;
            row.appendChild(el('td', 'col-name', s.name));
            const stripCell = el('td', 'strip');
            const canvas = el('canvas');
            stripCell.appendChild(canvas);
            row.appendChild(stripCell);
            const last = s.points.length ? s.points[s.points.length - 1] : null;
            const recent = last && data.to - last[0] < 2 * FleetStep;
            row.appendChild(el('td', 'number col-now', recent ? last[1] : '-'));
            row.appendChild(el('td', 'number col-peak', s.points.reduce((m, p) => Math.max(m, p[1]), 0)));
            row.addEventListener('click', () => {
                location.hash = '#/charts/' + encodeURIComponent(s.name);
            });
            body.appendChild(row);
            strips.push([canvas, s.points]);
        }
        for (const [canvas, points] of strips)
            drawStrip(canvas, points, data.from, peak);
        select.value = server;
    }

    function open(name) {
        server = name || '';
        $('charts-title').textContent = server ? 'Players over time: ' + server : 'Players over time: all servers';
        $('charts-server').value = server;
        loadFleet();
        loadChart();
    }

    function init() {
        $('fleet-empty').textContent = Empty;
        $('charts-empty').textContent = Empty;
        for (const b of document.querySelectorAll('#charts-ranges button'))
            b.addEventListener('click', () => {
                range = b.dataset.range;
                loadChart();
            });
        $('charts-server').addEventListener('change', (e) => {
            location.hash = e.target.value ? '#/charts/' + encodeURIComponent(e.target.value) : '#/charts';
        });
        window.addEventListener('resize', () => {
            if (shown && shown.servers.length && !$('view-charts').classList.contains('hidden'))
                drawChart(shown);
        });
    }

    Morva.chartsPage = {init, open, shown: () => shown};
})();
