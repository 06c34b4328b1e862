// The servers list, the IRC console and the history's search, player records and audit.
'use strict';

(function () {
    const {$, el, clear, show, api} = Morva;

    // ---- Servers

    let servers = [];

    function renderServers(list) {
        servers = Array.isArray(list) ? list : [];
        const body = $('servers').tBodies[0];
        clear(body);
        for (const s of servers) {
            const row = el('tr', 'link');
            row.dataset.tab = String(s.tab);
            row.appendChild(el('td', null, s.tab));
            const nameCell = el('td');
            const link = el('a', null, s.name || 'Server ' + s.tab);
            link.href = '#/server/' + encodeURIComponent(s.tab);
            nameCell.appendChild(link);
            row.appendChild(nameCell);
            row.appendChild(el('td', 'note', (s.host || '') + (s.port ? ':' + s.port : '')));
            row.appendChild(el('td', 'state ' + (s.connected ? 'up' : 'down'), s.connected ? 'connected' : 'not connected'));
            row.appendChild(el('td', 'number', s.players === undefined ? '' : s.players));
            row.addEventListener('click', (e) => {
                if (e.target.tagName !== 'A')
                    location.hash = '#/server/' + s.tab;
            });
            body.appendChild(row);
        }
        show($('servers-empty'), servers.length === 0);
        Morva.serverPage.serversChanged(servers);
    }

    async function loadServers() {
        try {
            renderServers(await api('GET', '/api/servers'));
        } catch (e) {
            if (e.status !== 401)
                Morva.message('Could not read the servers: ' + e.message);
        }
    }

    // ---- IRC

    let irc = null;

    function openIrc() {
        if (irc)
            irc.close();
        irc = new Morva.ConsolePane($('irc-console'), (after) => api('GET', '/api/irc' + Morva.query({after})));
        irc.reset();
        Morva.live.subscribe([], true);
        irc.refetch();
    }

    // ---- History, player records, audit. Times are seconds since the epoch, shown in local time as
    // the window and the headless runner write them (yyyy-MM-dd hh:mm:ss).

    const pad = (n) => String(n).padStart(2, '0');
    function timeText(seconds) {
        const n = Number(seconds);
        if (!Number.isFinite(n) || n <= 0)
            return '';
        const d = new Date(n * 1000);
        return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) +
            ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
    }

    const Queries = {
        history: {path: '/api/history/search', rows: 'hits', columns: [
            ['time', 'Time', timeText], ['server', 'Server'], ['text', 'Line']]},
        players: {path: '/api/history/players', rows: 'players', columns: [
            ['name', 'Name'], ['ip', 'IP'], ['server', 'Server'], ['firstSeen', 'First seen', timeText],
            ['lastSeen', 'Last seen', timeText], ['sessions', 'Sessions']]},
        audit: {path: '/api/history/audit', rows: 'actions', columns: [
            ['time', 'Time', timeText], ['server', 'Server'], ['origin', 'Origin'], ['line', 'Sent']]},
    };

    function renderResults(name, answer) {
        const q = Queries[name];
        const table = $(name + '-results');
        clear(table);
        const rows = (answer && Array.isArray(answer[q.rows])) ? answer[q.rows] : [];
        // A history shared by several services names the one that recorded each row.
        const columns = rows.some((r) => r && r.instance) ? [['instance', 'Instance']].concat(q.columns) : q.columns;
        const head = el('thead');
        const hr = el('tr');
        for (const [, caption] of columns)
            hr.appendChild(el('th', null, caption));
        head.appendChild(hr);
        table.appendChild(head);
        const body = el('tbody');
        for (const r of rows) {
            const tr = el('tr');
            for (const [key, , format] of columns) {
                const v = r ? r[key] : '';
                tr.appendChild(el('td', 'col-' + key, format ? format(v) : (v === undefined || v === null ? '' : v)));
            }
            body.appendChild(tr);
        }
        if (!rows.length) {
            const tr = el('tr', 'empty');
            const td = el('td', null, 'Nothing found');
            td.colSpan = columns.length;
            tr.appendChild(td);
            body.appendChild(tr);
        }
        table.appendChild(body);
        const count = $(name + '-count');
        const total = answer && Number.isFinite(Number(answer.total)) ? Number(answer.total) : rows.length;
        count.textContent = total === rows.length ? rows.length + (rows.length === 1 ? ' row' : ' rows')
                                                  : rows.length + (answer.estimated ? ' of about ' : ' of ') + total + ' hits';
    }

    function bindQuery(name) {
        $(name + '-form').addEventListener('submit', async (event) => {
            event.preventDefault();
            const params = Object.fromEntries(new FormData(event.target).entries());
            try {
                renderResults(name, await api('GET', Queries[name].path + Morva.query(params)));
            } catch (e) {
                if (e.status === 403)
                    Morva.message('Not allowed: ' + e.message);
                else if (e.status !== 401)
                    Morva.message(e.message);
            }
        });
    }

    function init() {
        Morva.live.on('servers', (msg) => renderServers(msg.servers));
        Morva.live.on('irc', (msg) => {
            if (irc)
                irc.add(msg);
        });
        Morva.live.on('subscribed', (msg) => {
            if (msg.irc && irc)
                irc.refetch();
        });
        Morva.live.on('missed', (msg) => {
            if (msg.irc && irc)
                irc.refetch();
        });
        for (const name of Object.keys(Queries))
            bindQuery(name);
    }

    function resyncIrc() {
        if (irc)
            irc.refetch();
    }

    // The audit shows its latest actions at once; the searches wait for their words.
    function openAudit() {
        $('audit-form').requestSubmit();
    }

    Morva.views = {init, loadServers, openIrc, resyncIrc, openAudit};
})();
