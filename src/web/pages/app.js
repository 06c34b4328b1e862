// The page's start: who is logged in, the login form, and which view the address shows.
'use strict';

(function () {
    const {$, show, api} = Morva;
    const Views = ['login', 'servers', 'server', 'irc', 'history', 'players', 'audit', 'accounts', 'bans', 'charts'];
    let current = '';

    function showView(name) {
        for (const v of Views)
            show($('view-' + v), v === name);
        show($('top'), name !== 'login');
        for (const a of document.querySelectorAll('.nav a'))
            a.classList.toggle('current', a.dataset.view === name);
        if (current === 'server' && name !== 'server')
            Morva.serverPage.close();
        current = name;
    }

    function route() {
        if (!Morva.session) {
            showView('login');
            return;
        }
        const hash = location.hash.replace(/^#\/?/, '');
        const parts = hash.split('/');
        if (parts[0] === 'server' && /^\d+$/.test(parts[1] || '')) {
            showView('server');
            Morva.serverPage.open(Number(parts[1]));
            Morva.settingsPage.open(Number(parts[1]));
        } else if (parts[0] === 'accounts' && Morva.may('owner')) {
            showView('accounts');
            Morva.live.subscribe([], false);
            Morva.accountsPage.open();
        } else if (parts[0] === 'charts') {
            showView('charts');
            Morva.live.subscribe([], false);
            let name = '';
            try {
                name = decodeURIComponent(parts.slice(1).join('/'));
            } catch (e) {
                // A malformed address shows every server.
            }
            Morva.chartsPage.open(name);
        } else if (parts[0] === 'bans') {
            showView('bans');
            Morva.live.subscribe([], false);
            Morva.bansPage.open();
        } else if (['irc', 'history', 'players', 'audit'].includes(parts[0])) {
            showView(parts[0]);
            if (parts[0] === 'irc') {
                Morva.views.openIrc();
            } else {
                Morva.live.subscribe([], false);
                if (parts[0] === 'audit')
                    Morva.views.openAudit();
            }
        } else {
            showView('servers');
            Morva.live.subscribe([], false);
            Morva.views.loadServers();
        }
    }

    function loggedIn(session) {
        Morva.session = {user: session.user, role: session.role, csrf: session.csrf, groups: session.groups || []};
        $('who-user').textContent = session.user || '';
        $('who-role').textContent = session.role || '';
        show($('nav-accounts'), Morva.may('owner'));
        $('login-password').value = '';
        $('login-totp').value = '';
        show($('login-totp-row'), false);
        Morva.live.start();
        route();
    }

    function loggedOut() {
        Morva.session = null;
        Morva.live.stop();
        showView('login');
    }
    Morva.onLoggedOut = loggedOut;

    async function onLogin(event) {
        event.preventDefault();
        const error = $('login-error');
        error.textContent = '';
        const body = {user: $('login-user').value, password: $('login-password').value};
        const code = $('login-totp').value.trim();
        if (code)
            body.totp = code;
        $('login-submit').disabled = true;
        try {
            loggedIn(await api('POST', '/api/login', body));
        } catch (e) {
            if (e.body && e.body.totp) {
                show($('login-totp-row'), true);
                $('login-totp').focus();
                error.textContent = code ? (e.body.error || 'Wrong code.') : 'Enter the one-time code.';
            } else if (e.status === 429) {
                error.textContent = e.body.error || 'Too many attempts; try again later.';
            } else {
                error.textContent = e.body && e.body.error ? e.body.error : 'Login failed (' + e.message + ').';
            }
        } finally {
            $('login-submit').disabled = false;
        }
    }

    async function onLogout() {
        try {
            await api('POST', '/api/logout', {});
        } catch (e) {
            // The session ends in the page whatever the server said.
        }
        loggedOut();
        location.hash = '#/';
    }

    async function start() {
        Morva.serverPage.init();
        Morva.settingsPage.init();
        Morva.views.init();
        Morva.accountsPage.init();
        Morva.bansPage.init();
        Morva.chartsPage.init();
        Morva.live.onOpen = () => {
            Morva.serverPage.resync();
            Morva.views.resyncIrc();
        };
        $('login-form').addEventListener('submit', onLogin);
        $('logout').addEventListener('click', onLogout);
        window.addEventListener('hashchange', route);
        try {
            loggedIn(await api('GET', '/api/me'));
        } catch (e) {
            loggedOut();
        }
    }

    start();
})();
