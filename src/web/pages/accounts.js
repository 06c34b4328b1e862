// The owner's page: accounts and API tokens. A new token is shown once, here, and never again.
'use strict';

(function () {
    const {$, el, clear, show, api} = Morva;
    const Roles = ['owner', 'admin', 'moderator', 'viewer'];

    function fillRoles(select) {
        for (const r of Roles) {
            const o = el('option', null, r);
            o.value = r;
            select.appendChild(o);
        }
        select.value = 'viewer';
    }

    // A row's groups, editable: "eu, ctf" (empty: every server), saved with its button.
    function groupsCell(row, save) {
        const cell = el('td', 'groups-cell');
        const input = el('input', 'groups');
        input.value = (row.groups || []).join(', ');
        input.placeholder = 'every server';
        input.setAttribute('aria-label', 'Groups of ' + row.name);
        const b = el('button', 'plain', 'Set');
        b.type = 'button';
        b.addEventListener('click', () => save(row, input.value));
        cell.appendChild(input);
        cell.appendChild(b);
        return cell;
    }

    function table(node, columns, rows, remove, groups) {
        clear(node);
        const head = el('thead');
        const hr = el('tr');
        for (const [, caption] of columns)
            hr.appendChild(el('th', null, caption));
        hr.appendChild(el('th', null, 'Groups'));
        hr.appendChild(el('th'));
        head.appendChild(hr);
        node.appendChild(head);
        const body = el('tbody');
        for (const r of rows) {
            const tr = el('tr');
            for (const [key, , format] of columns)
                tr.appendChild(el('td', null, format ? format(r[key]) : r[key]));
            tr.appendChild(groupsCell(r, groups));
            const cell = el('td');
            const b = el('button', 'plain danger', remove.label);
            b.type = 'button';
            b.addEventListener('click', () => remove.run(r));
            cell.appendChild(b);
            tr.appendChild(cell);
            body.appendChild(tr);
        }
        node.appendChild(body);
    }

    function failed(e) {
        if (e.status !== 401)
            Morva.message(e.message);
    }

    async function load() {
        try {
            const [accounts, tokens] = await Promise.all([api('GET', '/api/accounts'), api('GET', '/api/tokens')]);
            table($('accounts-list'), [['name', 'Name'], ['role', 'Role'], ['totp', 'One-time code', (v) => (v ? 'on' : '')]],
                  accounts || [], {label: 'Remove', run: (a) => removeAccount(a.name)},
                  (a, text) => setGroups('/api/accounts/', a.name, text));
            table($('tokens-list'), [['name', 'Name'], ['role', 'Role'], ['created', 'Created'],
                                      ['expires', 'Expires', (v) => v || 'never']],
                  tokens || [], {label: 'Revoke', run: (t) => revokeToken(t.name)},
                  (t, text) => setGroups('/api/tokens/', t.name, text));
        } catch (e) {
            failed(e);
        }
    }

    async function setGroups(path, name, text) {
        try {
            await api('POST', path + encodeURIComponent(name), {groups: text});
            Morva.message(text.trim() ? name + ' acts on the groups ' + text.trim() + ' now.'
                                      : name + ' acts on every server now.', 'info');
            load();
        } catch (e) {
            failed(e);
        }
    }

    async function removeAccount(name) {
        if (!confirm('Remove the account ' + name + '?'))
            return;
        try {
            await api('DELETE', '/api/accounts/' + encodeURIComponent(name));
            load();
        } catch (e) {
            failed(e);
        }
    }

    async function revokeToken(name) {
        if (!confirm('Revoke the token ' + name + '?'))
            return;
        try {
            await api('DELETE', '/api/tokens/' + encodeURIComponent(name));
            load();
        } catch (e) {
            failed(e);
        }
    }

    function init() {
        fillRoles($('account-role'));
        fillRoles($('token-role'));
        $('account-form').addEventListener('submit', async (event) => {
            event.preventDefault();
            const form = event.target;
            try {
                await api('POST', '/api/accounts', {name: form.name.value, role: form.role.value,
                                                    password: form.password.value, groups: form.groups.value});
                form.reset();
                $('account-role').value = 'viewer';
                Morva.message('Account added.', 'info');
                load();
            } catch (e) {
                failed(e);
            }
        });
        $('token-form').addEventListener('submit', async (event) => {
            event.preventDefault();
            const form = event.target;
            const body = {name: form.name.value, role: form.role.value, groups: form.groups.value};
            if (form.days.value)
                body.days = Number(form.days.value);
            try {
                const answer = await api('POST', '/api/tokens', body);
                $('token-value').textContent = answer.token;
                show($('token-new'), true);
                form.reset();
                $('token-role').value = 'viewer';
                load();
            } catch (e) {
                failed(e);
            }
        });
    }

    function open() {
        show($('token-new'), false);
        $('token-value').textContent = '';
        load();
    }

    Morva.accountsPage = {init, open};
})();
