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
        if (!irc)
            irc = new Morva.ConsolePane($('irc-console'), (after) => api('GET', '/api/irc' + Morva.query({after})));
        irc.reset();
        Morva.live.subscribe([], true);
        irc.refetch();
    }

    // ---- History, player records, audit: rows shown as a table of their fields, as given.

    function cellText(value) {
        if (value === undefined || value === null)
            return '';
        if (Array.isArray(value))
            return value.map(cellText).join(', ');
        if (typeof value === 'object')
            return JSON.stringify(value);
        return String(value);
    }

    function rowsOf(answer) {
        if (Array.isArray(answer))
            return answer;
        if (answer && typeof answer === 'object')
            for (const key of ['hits', 'players', 'records', 'rows', 'actions', 'results'])
                if (Array.isArray(answer[key]))
                    return answer[key];
        return [];
    }

    function renderResults(table, answer) {
        clear(table);
        const rows = rowsOf(answer);
        const keys = [];
        for (const r of rows)
            if (r && typeof r === 'object')
                for (const k of Object.keys(r))
                    if (!keys.includes(k))
                        keys.push(k);
        const head = el('thead');
        const hr = el('tr');
        for (const k of keys)
            hr.appendChild(el('th', null, k));
        head.appendChild(hr);
        table.appendChild(head);
        const body = el('tbody');
        for (const r of rows) {
            const tr = el('tr');
            for (const k of keys)
                tr.appendChild(el('td', null, cellText(r && typeof r === 'object' ? r[k] : r)));
            body.appendChild(tr);
        }
        if (!rows.length) {
            const tr = el('tr', 'empty');
            tr.appendChild(el('td', null, 'Nothing found'));
            body.appendChild(tr);
        }
        table.appendChild(body);
    }

    function bindQuery(formId, tableId, path) {
        $(formId).addEventListener('submit', async (event) => {
            event.preventDefault();
            const params = Object.fromEntries(new FormData(event.target).entries());
            try {
                renderResults($(tableId), await api('GET', path + Morva.query(params)));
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
        Morva.live.on('missed', (msg) => {
            if (msg.irc && irc)
                irc.refetch();
        });
        bindQuery('history-form', 'history-results', '/api/history/search');
        bindQuery('players-form', 'players-results', '/api/history/players');
        bindQuery('audit-form', 'audit-results', '/api/history/audit');
    }

    function resyncIrc() {
        if (irc)
            irc.refetch();
    }

    Morva.views = {init, loadServers, openIrc, resyncIrc};
})();
