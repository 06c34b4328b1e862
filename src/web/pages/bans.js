// MORVA's own bans, exemptions and watchlist: what is in force (searchable), what has ended, making,
// editing and lifting entries, and each entry's changes (and a watch entry's hits) listed with it.
// The engine decides who may do what; a refusal shows its words.
'use strict';

(function () {
    const {$, el, clear, show, api} = Morva;
    const timeText = Morva.timeText;
    const groupsText = (g) => (Array.isArray(g) && g.length ? g.join(', ') : 'every server');
    const endText = (e) => (e.lifted ? 'ended ' + timeText(e.lifted) : e.end ? timeText(e.end) : 'until lifted');

    // The three lists: where they come from, their columns, and what a role may do with them.
    const Lists = {
        bans: {path: '/api/bans', rows: 'bans', make: 'moderator', lift: 'moderator', edit: true, columns: [
            ['target', 'Target'], ['groups', 'Where', groupsText], ['reason', 'Reason'], ['admin', 'By'],
            ['start', 'Since', timeText], ['end', 'Until', null, endText]]},
        exemptions: {path: '/api/exemptions', rows: 'exemptions', make: 'admin', lift: 'admin', edit: false,
            columns: [['target', 'Player'], ['exemptFrom', 'From ban', (v) => v || 'every pattern ban'],
                      ['reason', 'Reason'], ['admin', 'By'], ['start', 'Since', timeText]]},
        watchlist: {path: '/api/watchlist', rows: 'watches', make: 'moderator', lift: 'moderator', edit: true,
            hits: true, columns: [
                ['target', 'Target'], ['groups', 'Where', groupsText], ['reason', 'Reason'], ['admin', 'By'],
                ['start', 'Since', timeText], ['end', 'Until', null, endText]]},
    };
    const state = {bans: {ended: false}, exemptions: {ended: false}, watchlist: {ended: false}};

    function failed(e) {
        if (e.status !== 401)
            Morva.message(e.status === 403 ? 'Not allowed: ' + e.message : e.message);
    }

    function button(label, cls, run) {
        const b = el('button', cls || 'plain', label);
        b.type = 'button';
        b.addEventListener('click', run);
        return b;
    }

    async function load(name) {
        const l = Lists[name];
        const ended = state[name].ended;
        const text = $(name + '-search').value;
        try {
            const answer = await api('GET', l.path + (ended ? '/ended' : Morva.query({text})));
            render(name, (answer && answer[l.rows]) || []);
        } catch (e) {
            failed(e);
        }
    }

    function render(name, rows) {
        const l = Lists[name];
        const ended = state[name].ended;
        const table = $(name + '-list');
        clear(table);
        const head = el('thead');
        const hr = el('tr');
        for (const [, caption] of l.columns)
            hr.appendChild(el('th', null, caption));
        hr.appendChild(el('th'));
        head.appendChild(hr);
        table.appendChild(head);
        const body = el('tbody');
        for (const entry of rows) {
            const tr = el('tr', 'entry');
            tr.dataset.id = entry.id;
            for (const [key, , format, whole] of l.columns)
                tr.appendChild(el('td', 'col-' + key, whole ? whole(entry) : format ? format(entry[key]) : entry[key]));
            const cell = el('td', 'entry-actions');
            const detail = el('tr', 'detail hidden');
            const detailCell = el('td');
            detailCell.colSpan = l.columns.length + 1;
            detail.appendChild(detailCell);
            cell.appendChild(button('Open', 'plain open', () => toggle(name, entry, detail, detailCell, ended)));
            tr.appendChild(cell);
            body.appendChild(tr);
            body.appendChild(detail);
        }
        if (!rows.length) {
            const tr = el('tr', 'empty');
            const td = el('td', null, ended ? 'Nothing has ended' : 'None in force');
            td.colSpan = l.columns.length + 1;
            tr.appendChild(td);
            body.appendChild(tr);
        }
        table.appendChild(body);
    }

    // An entry opened: its changes (and hits), and the forms to edit and lift it.
    async function toggle(name, entry, detail, cell, ended) {
        const open = detail.classList.contains('hidden');
        show(detail, open);
        if (!open)
            return;
        clear(cell);
        const l = Lists[name];
        if (!ended && Morva.may(l.lift))
            cell.appendChild(liftForm(name, entry));
        if (!ended && l.edit && Morva.may(l.make))
            cell.appendChild(editForm(name, entry));
        const changes = el('ul', 'changes');
        cell.appendChild(el('h4', null, 'Changes'));
        cell.appendChild(changes);
        let hits = null;
        if (l.hits) {
            cell.appendChild(el('h4', null, 'Hits'));
            hits = el('ul', 'hits');
            cell.appendChild(hits);
        }
        const base = l.path + '/' + encodeURIComponent(entry.id);
        try {
            const answer = await api('GET', base + '/changes');
            for (const c of (answer && answer.changes) || [])
                changes.appendChild(el('li', null, changeText(c)));
            if (!changes.firstChild)
                changes.appendChild(el('li', 'note', 'none recorded'));
            if (hits) {
                const h = await api('GET', base + '/hits' + Morva.query({limit: 50}));
                for (const hit of (h && h.hits) || [])
                    hits.appendChild(el('li', null, timeText(hit.time) + ' ' + (hit.server || '') + ': ' +
                                                    (hit.player || '') + (hit.ip ? ' (' + hit.ip + ')' : '') + ' ' +
                                                    (hit.what || '')));
                if (!hits.firstChild)
                    hits.appendChild(el('li', 'note', 'no hits'));
            }
        } catch (e) {
            failed(e);
        }
    }

    // "2026-12-16 11:20 made by alice (web alice): cheating; until 2026-12-17 11:20"
    function changeText(c) {
        let text = timeText(c.time) + ' ' + (c.action || '') + ' by ' + (c.admin || '') +
            (c.origin ? ' (' + c.origin + ')' : '');
        if (c.why)
            text += ': ' + c.why;
        const before = c.before || null;
        const after = c.after || null;
        if (before && after) {
            const said = [];
            if (before.end !== after.end)
                said.push('until ' + (after.end ? timeText(after.end) : 'lifted') + ' (was ' +
                          (before.end ? timeText(before.end) : 'until lifted') + ')');
            if (before.reason !== after.reason)
                said.push('reason "' + (after.reason || '') + '" (was "' + (before.reason || '') + '")');
            if (groupsText(before.groups) !== groupsText(after.groups))
                said.push('where ' + groupsText(after.groups) + ' (was ' + groupsText(before.groups) + ')');
            if (said.length)
                text += '; ' + said.join(', ');
        } else if (after) {
            text += '; ' + (after.target || '') + ', ' + groupsText(after.groups) + ', ' +
                (after.end ? 'until ' + timeText(after.end) : 'until lifted') + (after.reason ? ': ' + after.reason : '');
        }
        return text;
    }

    function field(form, name, placeholder, value) {
        const input = el('input');
        input.name = name;
        input.placeholder = placeholder;
        input.autocomplete = 'off';
        if (value !== undefined)
            input.value = value;
        form.appendChild(input);
        return input;
    }

    function liftForm(name, entry) {
        const form = el('form', 'query lift');
        field(form, 'reason', 'Why it is lifted');
        const b = el('button', 'danger', 'Lift');
        b.type = 'submit';
        form.appendChild(b);
        form.addEventListener('submit', async (event) => {
            event.preventDefault();
            try {
                const answer = await api('POST', Lists[name].path + '/' + encodeURIComponent(entry.id) + '/lift',
                                         {reason: form.reason.value});
                Morva.message(answer.message || 'Lifted.', 'info');
                load(name);
            } catch (e) {
                failed(e);
            }
        });
        return form;
    }

    function editForm(name, entry) {
        const form = el('form', 'query edit');
        field(form, 'duration', 'New duration from now (2h; empty: unchanged)');
        const until = el('label', 'note');
        const forever = el('input');
        forever.type = 'checkbox';
        forever.name = 'forever';
        until.appendChild(forever);
        until.appendChild(document.createTextNode(' until lifted'));
        form.appendChild(until);
        field(form, 'reason', 'Reason', entry.reason || '');
        field(form, 'groups', 'Groups (empty: every server)', (entry.groups || []).join(', '));
        field(form, 'why', 'Why it is changed');
        const b = el('button', null, 'Change');
        b.type = 'submit';
        form.appendChild(b);
        form.addEventListener('submit', async (event) => {
            event.preventDefault();
            const body = {reason: form.reason.value, groups: form.groups.value, why: form.why.value};
            if (forever.checked)
                body.duration = '';
            else if (form.duration.value.trim())
                body.duration = form.duration.value.trim();
            try {
                const answer = await api('POST', Lists[name].path + '/' + encodeURIComponent(entry.id), body);
                Morva.message(answer.message || 'Changed.', 'info');
                load(name);
            } catch (e) {
                failed(e);
            }
        });
        return form;
    }

    function bindMake(name) {
        const form = $(name + '-form');
        form.addEventListener('submit', async (event) => {
            event.preventDefault();
            const body = Object.fromEntries(new FormData(form).entries());
            try {
                const answer = await api('POST', Lists[name].path, body);
                Morva.message(answer.message || 'Done.', 'info');
                form.reset();
                fillGroups();
                load(name);
            } catch (e) {
                failed(e);
            }
        });
    }

    // An account limited to groups makes its entries there by default: the engine refuses it any other.
    function fillGroups() {
        const groups = (Morva.session && Morva.session.groups) || [];
        for (const id of ['bans-groups', 'watchlist-groups'])
            $(id).value = groups.join(', ');
    }

    function init() {
        for (const name of Object.keys(Lists)) {
            bindMake(name);
            $(name + '-search-form').addEventListener('submit', (event) => {
                event.preventDefault();
                state[name].ended = false;
                $(name + '-ended').textContent = 'Ended';
                load(name);
            });
            $(name + '-ended').addEventListener('click', () => {
                state[name].ended = !state[name].ended;
                $(name + '-ended').textContent = state[name].ended ? 'In force' : 'Ended';
                load(name);
            });
        }
    }

    function open() {
        for (const name of Object.keys(Lists)) {
            show($(name + '-form'), Morva.may(Lists[name].make));
            state[name].ended = false;
            $(name + '-ended').textContent = 'Ended';
            load(name);
        }
        fillGroups();
    }

    Morva.bansPage = {init, open};
})();
