// A server's settings and event scripts on its page: admins read them, the owner changes them. The
// server checks the role again for every call, and runs a script through its checker before saving.
'use strict';

(function () {
    const {$, el, clear, show, api} = Morva;
    const Flags = ['autoConnect', 'autoRetry', 'savePassword', 'logging', 'history', 'hideLobby', 'hideKills',
                   'autoSwap', 'autoBalance', 'autoMessages'];
    const Texts = ['name', 'host', 'port', 'groups', 'balanceDiff', 'autoMessageSeconds'];

    const state = {tab: 0, loaded: null};

    const field = (name) => $('settings-form').elements.namedItem(name);
    const allEvents = () => (state.loaded ? state.loaded.events.concat(state.loaded.globalEvents) : []);

    function open(tab) {
        state.tab = tab;
        state.loaded = null;
        show($('settings-toggle'), Morva.may('admin'));
        show($('settings-panel'), false);
        $('script-file').value = '';
        $('script-text').value = '';
        clear($('script-findings'));
    }

    async function toggle() {
        const panel = $('settings-panel');
        if (!panel.classList.contains('hidden')) {
            show(panel, false);
            return;
        }
        await load();
        show(panel, true);
    }

    async function load() {
        const tab = state.tab;
        try {
            const data = await api('GET', '/api/servers/' + tab + '/settings');
            if (tab === state.tab)
                render(data);
        } catch (e) {
            if (e.status !== 401)
                Morva.message('Could not read the settings: ' + e.message);
        }
    }

    function render(data) {
        state.loaded = data;
        const owner = Morva.may('owner');
        for (const name of Texts)
            field(name).value = data[name] === undefined ? '' : String(data[name]);
        for (const name of Flags)
            field(name).checked = !!data[name];
        field('password').value = '';
        field('password').placeholder = data.passwordStored ? 'unchanged' : 'none';
        $('settings-password-state').textContent = data.passwordStored ? 'A password is stored.' : 'No password.';
        $('settings-fields').disabled = !owner;
        show($('settings-save'), owner);
        show($('script-save'), owner);
        show($('script-force-row'), owner);
        const body = $('settings-events').tBodies[0];
        clear(body);
        const select = $('script-event');
        clear(select);
        select.appendChild(el('option', null, '(any event)')).value = '';
        for (const e of allEvents()) {
            const row = el('tr');
            row.dataset.event = e.event;
            row.appendChild(el('td', null, e.event));
            const on = el('input');
            on.type = 'checkbox';
            on.checked = !!e.on;
            on.disabled = !owner;
            on.dataset.field = 'on';
            row.appendChild(el('td')).appendChild(on);
            const file = el('input');
            file.value = e.file || '';
            file.disabled = !owner;
            file.dataset.field = 'file';
            row.appendChild(el('td')).appendChild(file);
            const cell = el('td');
            if (e.script) {
                const edit = el('button', 'plain', 'Script');
                edit.type = 'button';
                edit.addEventListener('click', () => openScript(e.script, e.event));
                cell.appendChild(edit);
            }
            row.appendChild(cell);
            body.appendChild(row);
            select.appendChild(el('option', null, e.event)).value = e.event;
        }
    }

    // Only what differs from what was read is sent: the audit names exactly what changed.
    async function save(event) {
        event.preventDefault();
        const was = state.loaded;
        if (!was)
            return;
        const body = {};
        for (const name of Texts)
            if (field(name).value !== String(was[name]))
                body[name] = field(name).value;
        for (const name of Flags)
            if (field(name).checked !== !!was[name])
                body[name] = field(name).checked;
        if (field('password').value)
            body.password = field('password').value;
        const events = [];
        const globalEvents = [];
        for (const row of $('settings-events').tBodies[0].rows) {
            const e = allEvents().find((x) => x.event === row.dataset.event);
            const on = row.querySelector('[data-field="on"]').checked;
            const file = row.querySelector('[data-field="file"]').value;
            if (!e || (on === !!e.on && file === (e.file || '')))
                continue;
            (was.events.includes(e) ? events : globalEvents).push({event: e.event, on, file});
        }
        if (events.length)
            body.events = events;
        if (globalEvents.length)
            body.globalEvents = globalEvents;
        if (!Object.keys(body).length) {
            Morva.message('Nothing changed.', 'info');
            return;
        }
        try {
            render(await api('POST', '/api/servers/' + state.tab + '/settings', body));
            Morva.message('Settings saved.', 'info');
        } catch (e) {
            if (e.status !== 401)
                Morva.message('Not saved: ' + e.message);
        }
    }

    async function openScript(file, eventName) {
        $('script-file').value = file;
        if (eventName !== undefined)
            $('script-event').value = eventName;
        clear($('script-findings'));
        try {
            const data = await api('GET', '/api/scripts/' + encodeURIComponent(file));
            $('script-text').value = data.text || '';
            if (!data.exists)
                Morva.message('A new script: ' + file, 'info');
        } catch (e) {
            if (e.status !== 401)
                Morva.message('Could not open the script: ' + e.message);
        }
    }

    function showFindings(list) {
        const box = $('script-findings');
        clear(box);
        if (!list.length)
            box.appendChild(el('li', 'note', 'No findings.'));
        for (const f of list)
            box.appendChild(el('li', f.severity, 'Line ' + f.line + ': ' + f.severity + ': ' + f.message));
    }

    async function sendScript(check) {
        const file = $('script-file').value.trim();
        if (!file) {
            Morva.message('Name the script file first.');
            return;
        }
        const body = {text: $('script-text').value, event: $('script-event').value};
        if (check)
            body.check = true;
        else if ($('script-force').checked)
            body.force = true;
        try {
            const data = await api('POST', '/api/scripts/' + encodeURIComponent(file), body);
            showFindings(data.findings || []);
            if (data.saved)
                Morva.message('Script saved.', 'info');
        } catch (e) {
            if (e.body && Array.isArray(e.body.findings))
                showFindings(e.body.findings);
            if (e.status !== 401)
                Morva.message((check ? 'Not checked: ' : 'Not saved: ') + e.message);
        }
    }

    function init() {
        $('settings-toggle').addEventListener('click', toggle);
        $('settings-form').addEventListener('submit', save);
        $('script-open-form').addEventListener('submit', (e) => {
            e.preventDefault();
            const file = $('script-file').value.trim();
            if (file)
                openScript(file);
        });
        $('script-check').addEventListener('click', () => sendScript(true));
        $('script-save').addEventListener('click', () => sendScript(false));
    }

    Morva.settingsPage = {init, open};
})();
