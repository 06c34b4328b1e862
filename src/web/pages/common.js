// The console's shared parts: the session, calls to /api, the live feed and small DOM helpers.
// Every text that comes from a server, a player or IRC goes into the page through textContent.
'use strict';

const Morva = {
    session: null, // {user, role, csrf}
    onLoggedOut: null,
};

Morva.$ = (id) => document.getElementById(id);

// An element with a class and a text, never markup.
Morva.el = function (tag, cls, text) {
    const e = document.createElement(tag);
    if (cls)
        e.className = cls;
    if (text !== undefined && text !== null)
        e.textContent = String(text);
    return e;
};

Morva.clear = function (node) {
    while (node.firstChild)
        node.removeChild(node.firstChild);
};

Morva.show = function (node, shown) {
    node.classList.toggle('hidden', !shown);
};

// Only a plain "#rrggbb" from the JSON becomes a colour.
Morva.colour = function (node, value) {
    if (typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value))
        node.style.color = value;
};

let messageTimer = 0;
Morva.message = function (text, kind) {
    const box = Morva.$('message');
    box.textContent = text;
    box.className = 'message ' + (kind || 'error');
    clearTimeout(messageTimer);
    messageTimer = setTimeout(() => box.classList.add('hidden'), 8000);
};

// Roles from most to least; `may` says whether the session's role ranks at least as high.
Morva.roles = ['owner', 'admin', 'moderator', 'viewer'];
Morva.may = function (role) {
    if (!Morva.session)
        return false;
    const have = Morva.roles.indexOf(Morva.session.role);
    return have >= 0 && have <= Morva.roles.indexOf(role);
};

class ApiError extends Error {
    constructor(status, body) {
        super((body && body.error) || ('HTTP ' + status));
        this.status = status;
        this.body = body || {};
    }
}
Morva.ApiError = ApiError;

// One call to the API. A 401 outside the login ends the session in the page.
Morva.api = async function (method, path, body) {
    const init = {method, headers: {}, credentials: 'same-origin', cache: 'no-store'};
    if (method !== 'GET') {
        init.headers['Content-Type'] = 'application/json';
        if (Morva.session && Morva.session.csrf)
            init.headers['X-CSRF-Token'] = Morva.session.csrf;
        init.body = JSON.stringify(body || {});
    }
    const response = await fetch(path, init);
    let data = null;
    try {
        data = await response.json();
    } catch (e) {
        data = null;
    }
    if (!response.ok) {
        if (response.status === 401 && path !== '/api/login' && Morva.onLoggedOut)
            Morva.onLoggedOut();
        throw new ApiError(response.status, data);
    }
    return data;
};

// Seconds since the epoch in local time, as the window writes times (yyyy-MM-dd hh:mm).
Morva.timeText = function (seconds) {
    const n = Number(seconds);
    if (!Number.isFinite(n) || n <= 0)
        return '';
    const d = new Date(n * 1000);
    const pad = (v) => String(v).padStart(2, '0');
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' +
        pad(d.getMinutes());
};

Morva.query = function (params) {
    const parts = [];
    for (const [k, v] of Object.entries(params))
        if (v !== undefined && v !== null && String(v) !== '')
            parts.push(encodeURIComponent(k) + '=' + encodeURIComponent(String(v)));
    return parts.length ? '?' + parts.join('&') : '';
};

// The live feed: one WebSocket, subscribed to what the shown view needs, reopened after a loss.
Morva.live = {
    socket: null,
    handlers: {},
    subscription: {subscribe: [], irc: false},
    retry: 0,
    wanted: false,
    onOpen: null,

    start() {
        this.wanted = true;
        if (this.socket)
            return;
        const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
        const socket = new WebSocket(scheme + '//' + location.host + '/api/live');
        this.socket = socket;
        socket.onopen = () => {
            if (this.socket !== socket)
                return;
            this.retry = 0;
            Morva.$('live-state').className = 'live on';
            this.send();
            if (this.onOpen)
                this.onOpen();
        };
        socket.onmessage = (event) => {
            if (this.socket !== socket)
                return;
            let msg;
            try {
                msg = JSON.parse(event.data);
            } catch (e) {
                return;
            }
            // A frame holds one message or an array of them.
            for (const m of Array.isArray(msg) ? msg : [msg]) {
                for (const handler of (m && this.handlers[m.type]) || [])
                    handler(m);
            }
        };
        socket.onclose = () => {
            // A socket closed by stop() may report after the next one opened: it no longer counts.
            if (this.socket !== socket)
                return;
            this.socket = null;
            Morva.$('live-state').className = 'live off';
            if (!this.wanted)
                return;
            this.retry = Math.min(this.retry + 1, 6);
            setTimeout(() => {
                if (this.wanted)
                    this.start();
            }, 500 * this.retry * this.retry);
        };
    },

    stop() {
        this.wanted = false;
        if (this.socket)
            this.socket.close();
        this.socket = null;
        Morva.$('live-state').className = 'live off';
    },

    subscribe(tabs, irc) {
        this.subscription = {subscribe: tabs, irc: !!irc};
        this.send();
    },

    send() {
        if (this.socket && this.socket.readyState === WebSocket.OPEN)
            this.socket.send(JSON.stringify(this.subscription));
    },

    on(type, handler) {
        (this.handlers[type] = this.handlers[type] || []).push(handler);
    },
};

// A console pane: lines in sequence order, kept to a bound, scrolled to the end while the reader
// is there. `fetchAfter(n)` returns {lines, next} for the lines after sequence n.
class ConsolePane {
    constructor(node, fetchAfter, limit) {
        this.node = node;
        this.fetchAfter = fetchAfter;
        this.limit = limit || 2000;
        this.last = 0;
        this.loading = null;
        this.again = false;
        this.closed = false;
        this.queued = [];
    }

    reset() {
        Morva.clear(this.node);
        this.last = 0;
        this.queued = [];
    }

    // Lines that are not newer than the last one shown are already there.
    add(line) {
        if (this.loading) {
            this.queued.push(line);
            return;
        }
        const seq = Number(line.seq);
        if (Number.isFinite(seq) && seq <= this.last)
            return;
        this.append(line);
    }

    append(line) {
        if (this.closed)
            return;
        const atEnd = this.node.scrollTop + this.node.clientHeight >= this.node.scrollHeight - 4;
        const row = Morva.el('div', 'line', line.text);
        Morva.colour(row, line.colour);
        this.node.appendChild(row);
        if (Number.isFinite(Number(line.seq)))
            this.last = Math.max(this.last, Number(line.seq));
        while (this.node.childNodes.length > this.limit)
            this.node.removeChild(this.node.firstChild);
        if (atEnd)
            this.node.scrollTop = this.node.scrollHeight;
    }

    // One fetch at a time; a call during one fetches once more after it, from where it ended, so a
    // caller that knows of newer lines (a subscription confirmed, lines missed) is never left short.
    async refetch() {
        if (this.loading) {
            this.again = true;
            return this.loading;
        }
        const run = async () => {
            do {
                this.again = false;
                try {
                    const answer = await this.fetchAfter(this.last);
                    if (this.closed)
                        return;
                    for (const line of (answer && answer.lines) || [])
                        if (Number(line.seq) > this.last)
                            this.append(line);
                    // Sequence numbers are shared by every console: `next` may be past this one's last line.
                    if (answer && Number.isFinite(Number(answer.next)))
                        this.last = Math.max(this.last, Number(answer.next));
                } catch (e) {
                    if (!(e instanceof ApiError && e.status === 401))
                        Morva.message('Could not read the console: ' + e.message);
                    return;
                }
            } while (this.again && !this.closed);
        };
        this.loading = run();
        await this.loading;
        this.loading = null;
        const queued = this.queued;
        this.queued = [];
        for (const line of queued)
            this.add(line);
    }

    // A pane left for another: what it still receives goes nowhere.
    close() {
        this.closed = true;
        this.queued = [];
    }
}
Morva.ConsolePane = ConsolePane;
