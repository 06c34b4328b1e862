// A server's page: live console, player list, teams and info, the command line and player actions.
'use strict';

(function () {
    const {$, el, clear, show, colour, api} = Morva;

    const Columns = [
        {key: 'num', caption: '#'},
        {key: 'name', caption: 'Player Name'},
        {key: 'score', caption: 'Score'},
        {key: 'deaths', caption: 'Deaths'},
        {key: 'ratio', caption: 'Ratio'},
        {key: 'ping', caption: 'Ping', colour: 'ping'},
        {key: 'team', caption: 'Team', colour: 'team'},
        {key: 'ip', caption: 'IP', extended: false},
        {key: 'caps', caption: 'Caps', extended: true},
        {key: 'hwid', caption: 'HWID', extended: true},
    ];
    // The window's team colours.
    const TeamClass = {alpha: 'team-alpha', bravo: 'team-bravo', charlie: 'team-charlie', delta: 'team-delta'};
    const Teams = [[1, 'Alpha'], [2, 'Bravo'], [3, 'Charlie'], [4, 'Delta'], [5, 'Spectator']];
    // The info box's captions and order, as the window's; other keys follow under their own names.
    const InfoCaptions = [
        ['map', 'Map'], ['mode', 'Mode'], ['scoreLimit', 'Score Limit'], ['timeLimit', 'Time limit'],
        ['timeLeft', 'Time left'], ['players', 'Players'], ['bots', 'Bots'], ['spectators', 'Spectators'],
        ['respawn', 'Respawn time'], ['friendlyFire', 'Friendly Fire'], ['bonus', 'Bonus frequency'],
        ['voting', 'Voting percent'], ['password', 'Password'], ['avgPing', 'Average ping'],
        ['totalScore', 'Total score'], ['totalDeaths', 'Total deaths'],
    ];

    const page = {
        tab: 0,
        data: null,
        selected: null, // {num, name}
        history: [],
        historyAt: 0,
        draft: '',
        console: null,
    };

    const textOf = (v) => (v === undefined || v === null ? '' : String(v));
    const isBot = (p) => !p.ip || p.ip === '0.0.0.0';

    function open(tab) {
        page.tab = tab;
        page.data = null;
        page.selected = null;
        page.actionsKey = null;
        $('server-name').textContent = 'Server ' + tab;
        $('server-address').textContent = '';
        $('server-state').textContent = '';
        clear($('players').tBodies[0]);
        clear($('teams').tBodies[0]);
        clear($('info'));
        show($('actions'), false);
        show($('command-form'), Morva.may('moderator'));
        if (page.console)
            page.console.close();
        page.console = new Morva.ConsolePane($('console'), (after) =>
            api('GET', '/api/servers/' + tab + '/console' + Morva.query({after})));
        page.console.reset();
        Morva.live.subscribe([tab], false);
        page.console.refetch();
        reload();
    }

    async function reload() {
        const tab = page.tab;
        try {
            const data = await api('GET', '/api/servers/' + tab);
            if (tab === page.tab)
                render(data);
        } catch (e) {
            if (e.status === 404)
                Morva.message('There is no server ' + tab + '.');
            else if (e.status !== 401)
                Morva.message('Could not read the server: ' + e.message);
        }
    }

    function render(data) {
        page.data = data;
        $('server-name').textContent = textOf(data.name) || 'Server ' + page.tab;
        // The history keeps the counts by the server's name.
        $('server-chart').href = '#/charts/' + encodeURIComponent(textOf(data.name));
        $('server-address').textContent = textOf(data.host) + (data.port ? ':' + data.port : '');
        setState(!!data.connected);
        renderPlayers(data.players || []);
        renderTeams(data.teams || []);
        renderInfo(data.info || {});
    }

    function setState(connected) {
        const s = $('server-state');
        s.textContent = connected ? 'connected' : 'not connected';
        s.className = 'state ' + (connected ? 'up' : 'down');
    }

    function renderPlayers(players) {
        const table = $('players');
        const extended = page.data && typeof page.data.extended === 'boolean'
            ? page.data.extended
            : players.some((p) => textOf(p.caps) !== '' || textOf(p.hwid) !== '');
        const columns = Columns.filter((c) => !c.extended || extended);
        const head = table.tHead.rows[0];
        clear(head);
        for (const c of columns)
            head.appendChild(el('th', 'col-' + c.key, c.caption));
        const body = table.tBodies[0];
        clear(body);
        let stillThere = false;
        for (const p of players) {
            const row = el('tr');
            row.dataset.num = textOf(p.num);
            if (p.watched === true)
                row.classList.add('watched');
            for (const c of columns) {
                const cell = el('td', 'col-' + c.key, textOf(p[c.key]));
                if (c.colour && p.colour)
                    colour(cell, p.colour[c.colour]);
                row.appendChild(cell);
            }
            if (page.selected && textOf(p.num) === page.selected.num && textOf(p.name) === page.selected.name) {
                row.classList.add('selected');
                page.selected.player = p;
                stillThere = true;
            }
            row.addEventListener('click', () => select(p, row));
            body.appendChild(row);
        }
        if (!players.length) {
            const row = el('tr', 'empty');
            const cell = el('td', null, 'No players');
            cell.colSpan = columns.length;
            row.appendChild(cell);
            body.appendChild(row);
        }
        if (!stillThere)
            page.selected = null;
        renderActions();
    }

    function renderTeams(teams) {
        const body = $('teams').tBodies[0];
        clear(body);
        for (const t of teams) {
            const row = el('tr');
            const name = el('td', TeamClass[textOf(t.name).toLowerCase()] || null, t.name);
            row.appendChild(name);
            row.appendChild(el('td', null, textOf(t.score)));
            row.appendChild(el('td', null, textOf(t.players)));
            body.appendChild(row);
        }
        show($('teams'), teams.length > 0);
    }

    function renderInfo(info) {
        const list = $('info');
        clear(list);
        const known = new Map(InfoCaptions);
        const keys = InfoCaptions.map(([k]) => k).filter((k) => k in info)
            .concat(Object.keys(info).filter((k) => !known.has(k)));
        for (const key of keys) {
            const value = textOf(info[key]);
            if (value === '')
                continue;
            list.appendChild(el('dt', null, known.get(key) || key));
            list.appendChild(el('dd', null, value));
        }
    }

    function select(p, row) {
        const same = page.selected && page.selected.num === textOf(p.num) && page.selected.name === textOf(p.name);
        for (const r of $('players').tBodies[0].rows)
            r.classList.remove('selected');
        if (same) {
            page.selected = null;
        } else {
            page.selected = {num: textOf(p.num), name: textOf(p.name), player: p};
            row.classList.add('selected');
        }
        renderActions(true);
    }

    // The actions a role is offered; the server checks every command against the role again.
    function actionsFor(p) {
        const list = [];
        if (!Morva.may('moderator'))
            return list;
        list.push({id: 'kick', label: 'Kick', run: () => ['/kick ' + p.num]});
        if (!isBot(p))
            list.push({id: 'tempban', label: 'Ban for…', minutes: true,
                       run: (m) => ['/tempban ' + m + ' ' + p.ip, '/kick ' + p.num]});
        const teamMode = !page.data || page.data.teamMode !== false;
        for (const [team, name] of Teams.filter(([t]) => teamMode || t === 5))
            list.push({id: 'team' + team, label: '→ ' + name, run: () => ['/setteam' + team + ' ' + p.num]});
        if (!Morva.may('admin'))
            return list;
        if (!isBot(p))
            list.push({id: 'ban', label: 'Ban IP', run: () => ['/ban ' + p.num]});
        list.push({id: 'kill', label: 'Kill', run: () => ['/kill ' + p.num]});
        list.push({id: 'mute', label: 'Mute', run: () => ['/gmute ' + p.num]});
        list.push({id: 'unmute', label: 'Unmute', run: () => ['/ungmute ' + p.num]});
        list.push({id: 'pm', label: 'Message…', text: true, run: (t) => ['/pm ' + p.num + ' ' + t]});
        if (!isBot(p)) {
            list.push({id: 'admip', label: 'Make admin', run: () => ['/admip ' + p.ip]});
            list.push({id: 'unadm', label: 'Remove admin', run: () => ['/unadm ' + p.ip]});
        }
        return list;
    }

    // Drawn again only when the selection changes: a refresh every few seconds must not take a button
    // away under the pointer, nor empty a field being typed in.
    function renderActions(force) {
        const p = page.selected && page.selected.player;
        const key = p ? [p.num, p.name, p.ip, page.data && page.data.teamMode].join('\n') : '';
        if (!force && key === page.actionsKey)
            return;
        page.actionsKey = key;
        const box = $('actions');
        const buttons = $('actions-buttons');
        clear(buttons);
        const actions = p ? actionsFor(p) : [];
        show(box, !!p);
        loadNotes(p ? textOf(p.name) : '');
        if (!p)
            return;
        $('actions-player').textContent = textOf(p.num) + ' ' + textOf(p.name);
        if (!actions.length) {
            buttons.appendChild(el('span', 'note', 'Your role reads only.'));
            return;
        }
        for (const a of actions) {
            const b = el('button', 'action', a.label);
            b.type = 'button';
            b.dataset.action = a.id;
            b.addEventListener('click', () => ask(a));
            buttons.appendChild(b);
        }
    }

    // Actions that need a value get a small field in the action bar rather than a dialog.
    function ask(action) {
        if (!action.minutes && !action.text) {
            sendAll(action.run());
            return;
        }
        const buttons = $('actions-buttons');
        clear(buttons);
        const form = el('form', 'ask');
        const input = el('input');
        input.dataset.field = action.id;
        if (action.minutes) {
            input.type = 'number';
            input.min = '1';
            if (!Morva.may('admin'))
                input.max = '10080'; // a week: longer bans are an admin's
            input.value = '60';
            form.appendChild(el('span', null, 'Minutes '));
        } else {
            input.placeholder = 'Message';
        }
        form.appendChild(input);
        const ok = el('button', null, action.label.replace('…', ''));
        ok.type = 'submit';
        ok.dataset.action = action.id + '-ok';
        const cancel = el('button', 'plain', 'Cancel');
        cancel.type = 'button';
        cancel.addEventListener('click', () => renderActions(true));
        form.appendChild(ok);
        form.appendChild(cancel);
        form.addEventListener('submit', (e) => {
            e.preventDefault();
            const value = input.value.trim();
            if (!value)
                return;
            sendAll(action.run(value));
            renderActions(true);
        });
        buttons.appendChild(form);
        input.focus();
    }

    // The selected player's notes, newest first; added by moderators, removed by admins.
    async function loadNotes(name) {
        page.notesFor = name;
        show($('notes'), !!name);
        const list = $('notes-list');
        clear(list);
        if (!name)
            return;
        $('notes-player').textContent = name;
        show($('note-form'), Morva.may('moderator'));
        try {
            const answer = await api('GET', '/api/notes' + Morva.query({player: name}));
            if (page.notesFor !== name)
                return;
            clear(list);
            for (const n of (answer && answer.notes) || []) {
                const item = el('li', null, Morva.timeText(n.start) + ' ' + textOf(n.admin) + ': ' + textOf(n.reason));
                if (Morva.may('admin')) {
                    const b = el('button', 'plain danger', 'Remove');
                    b.type = 'button';
                    b.addEventListener('click', () => removeNote(n.id));
                    item.appendChild(document.createTextNode(' '));
                    item.appendChild(b);
                }
                list.appendChild(item);
            }
            if (!list.firstChild)
                list.appendChild(el('li', 'note', 'No notes'));
        } catch (e) {
            if (e.status !== 401)
                Morva.message('Could not read the notes: ' + e.message);
        }
    }

    async function removeNote(id) {
        try {
            await api('POST', '/api/notes/' + encodeURIComponent(id) + '/remove', {why: ''});
        } catch (e) {
            if (e.status !== 401)
                Morva.message(e.message);
        }
        loadNotes(page.notesFor);
    }

    async function onNoteSubmit(event) {
        event.preventDefault();
        const input = $('note-text');
        if (!input.value.trim() || !page.notesFor)
            return;
        try {
            await api('POST', '/api/notes', {player: page.notesFor, text: input.value});
            input.value = '';
        } catch (e) {
            if (e.status !== 401)
                Morva.message(e.message);
        }
        loadNotes(page.notesFor);
    }

    async function sendAll(lines) {
        for (const line of lines)
            if (!(await send(line)))
                return;
    }

    // One command through the server's command line path; a refusal is said, not hidden.
    async function send(text) {
        try {
            await api('POST', '/api/servers/' + page.tab + '/command', {text});
            return true;
        } catch (e) {
            if (e.status === 403)
                Morva.message('Not allowed: ' + (e.body.error || 'your role may not do this') + ' (' + text + ')');
            else if (e.status !== 401)
                Morva.message('The command was not sent: ' + e.message);
            return false;
        }
    }

    function onCommandKey(event) {
        const input = event.target;
        if (event.key === 'ArrowUp') {
            if (page.historyAt === page.history.length)
                page.draft = input.value;
            if (page.historyAt > 0) {
                page.historyAt--;
                input.value = page.history[page.historyAt];
            }
            event.preventDefault();
        } else if (event.key === 'ArrowDown') {
            if (page.historyAt < page.history.length) {
                page.historyAt++;
                input.value = page.historyAt === page.history.length ? page.draft : page.history[page.historyAt];
            }
            event.preventDefault();
        }
    }

    function onCommandSubmit(event) {
        event.preventDefault();
        const input = $('command-input');
        const text = input.value;
        if (!text.trim())
            return;
        if (page.history[page.history.length - 1] !== text)
            page.history.push(text);
        if (page.history.length > 100)
            page.history.shift();
        page.historyAt = page.history.length;
        page.draft = '';
        input.value = '';
        send(text);
    }

    function init() {
        $('command-input').addEventListener('keydown', onCommandKey);
        $('command-form').addEventListener('submit', onCommandSubmit);
        $('note-form').addEventListener('submit', onNoteSubmit);
        Morva.live.on('line', (msg) => {
            if (msg.tab === page.tab && page.console)
                page.console.add(msg);
        });
        Morva.live.on('missed', (msg) => {
            if (msg.tab === page.tab && page.console)
                page.console.refetch();
        });
        // The feed sends lines from its subscription on: what came before is fetched once it holds.
        Morva.live.on('subscribed', (msg) => {
            if (page.console && Array.isArray(msg.tabs) && msg.tabs.includes(page.tab))
                page.console.refetch();
        });
        Morva.live.on('players', (msg) => {
            if (msg.tab === page.tab)
                render(msg);
        });
    }

    // The servers message also tells this page whether its server is up.
    function serversChanged(servers) {
        if (!page.tab)
            return;
        const s = servers.find((x) => x.tab === page.tab);
        if (s)
            setState(!!s.connected);
    }

    // After the feed was lost, what it carried meanwhile is fetched again.
    function resync() {
        if (page.tab && page.console) {
            page.console.refetch();
            reload();
        }
    }

    function close() {
        page.tab = 0;
        if (page.console)
            page.console.close();
        page.console = null;
    }

    Morva.serverPage = {init, open, close, serversChanged, resync};
})();
