#!/usr/bin/python3
"""The web console in a real browser: headless Chromium driven by Selenium against a running
`morva --headless` whose tab 1 is connected to a soldat-sim run by the calling test.

Usage: web_browser.py BASE_URL SCREENSHOT_DIR

Accounts: moderator "mod", viewer "view" and owner "own", all with the password on the first line of
standard input; the owner uses one-time codes, whose base32 secret is the second line. Afterwards the script asks the calling test to act on the sim, one request per line on
standard output, and reads one answer line ("ok" or "fail REASON") from standard input:
    chat NAME|TEXT          the sim prints "[NAME] TEXT"
    irc TEXT                someone says TEXT in the IRC bot's channel
    received LINE           the sim has received LINE (the caller waits for it)
    not-received LINE       the sim has not received LINE
Exit status 0 when every check held; otherwise the failed check is on standard error.
"""

import base64
import hashlib
import hmac
import os
import struct
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

IMG_NAME = "<img src=x onerror=alert(1)>"
SVG_NAME = "<svg onload=alert(1)>"
NAME_FIELD = 24  # the refresh packet's name field: longer names are cut there, as in the window
WAIT = 30  # seconds for each awaited state; the suite runs tests side by side under sanitizers

base = sys.argv[1].rstrip("/")
shots = sys.argv[2]
password = sys.stdin.readline().rstrip("\n")
totp_secret = sys.stdin.readline().strip()


def totp(at=None):
    """The RFC 6238 code (HMAC-SHA1, 30 s, 6 digits) of the owner's secret."""
    key = base64.b32decode(totp_secret + "=" * (-len(totp_secret) % 8))
    mac = hmac.new(key, struct.pack(">Q", int((time.time() if at is None else at) // 30)), hashlib.sha1).digest()
    offset = mac[-1] & 0x0F
    return "%06d" % ((struct.unpack(">I", mac[offset:offset + 4])[0] & 0x7FFFFFFF) % 1000000)


def ask(request):
    print(request, flush=True)
    answer = sys.stdin.readline().strip()
    if answer != "ok":
        fail(f"{request}: {answer or 'no answer'}")


def fail(text):
    print("FAIL: " + text, file=sys.stderr, flush=True)
    try:
        driver.save_screenshot(os.path.join(shots, "failure.png"))
        print("page at " + driver.current_url + ":\n" + driver.find_element(By.TAG_NAME, "body").text,
              file=sys.stderr, flush=True)
    except Exception:  # the browser itself may be what failed
        pass
    raise SystemExit(1)


def check(condition, text):
    if not condition:
        fail(text)


def step(text):
    print("step: " + text, file=sys.stderr, flush=True)


options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
            "--window-size=1280,800", "--hide-scrollbars", "--force-device-scale-factor=1"):
    options.add_argument(arg)
options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def until(what, condition, timeout=WAIT):
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.1,
                             ignored_exceptions=[StaleElementReferenceException]).until(lambda d: condition())
    except TimeoutException:
        fail("timed out waiting for " + what)


def visible(css):
    found = driver.find_elements(By.CSS_SELECTOR, css)
    return [e for e in found if e.is_displayed()]


def js(script, *args):
    return driver.execute_script(script, *args)


def no_alert_and_no_image():
    try:
        text = driver.switch_to.alert.text
        fail("an alert is open: " + text)
    except NoAlertPresentException:
        pass
    check(js("return window.__alerts.length") == 0, "alert() was called: %s" % js("return window.__alerts"))
    check(js("return document.querySelectorAll('img, svg').length") == 0, "an <img> or <svg> element was created")


def viewport(width, height, mobile):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})


def login(user):
    driver.get(base + "/")
    until("the login form", lambda: visible("#login-user"))
    driver.find_element(By.ID, "login-user").send_keys(user)
    driver.find_element(By.ID, "login-password").send_keys(password + Keys.ENTER)
    until("the servers list after logging in as " + user, lambda: visible("#servers tbody tr[data-tab='1']"))
    check(driver.find_element(By.ID, "who-user").text == user, "the top bar names the user")


def open_server(players):
    row = until("server 1 connected with %d players" % players,
                lambda: [r for r in visible("#servers tbody tr[data-tab='1']")
                         if "connected" == r.find_elements(By.CSS_SELECTOR, "td")[3].text
                         and r.find_elements(By.CSS_SELECTOR, "td")[4].text == str(players)])
    row[0].find_element(By.CSS_SELECTOR, "a").click()
    until("the server page", lambda: visible("#view-server") and "#/server/1" in driver.current_url)
    until("the live feed", lambda: visible(".live.on"))


# The list is drawn again on every refresh, so rows are found and clicked in one step in the page.
FIND_ROW = """return [...document.querySelectorAll('#players tbody tr')]
                  .find(r => { const c = r.querySelector('td.col-name'); return c && c.textContent === arguments[0]; })"""


def has_player(name):
    return js(FIND_ROW + " !== undefined", name)


def click_player(name):
    check(js("const r = (() => { " + FIND_ROW + " })(); if (r) r.click(); return !!r;", name), name + " is listed")


def console_has(text):
    return js("return [...document.querySelectorAll('#console .line')].some(l => l.textContent.includes(arguments[0]))",
              text)


def forged_command(text):
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch('/api/me').then(r => r.json()).then(me =>
            fetch('/api/servers/1/command', {method: 'POST', credentials: 'same-origin',
                headers: {'Content-Type': 'application/json', 'X-CSRF-Token': me.csrf},
                body: JSON.stringify({text: arguments[0]})})).then(r => done(r.status), e => done(String(e)));
    """, text)


try:
    # Calls to alert() and Content-Security-Policy violations are recorded in every page.
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
        window.__alerts = []; window.__csp = [];
        window.alert = (m) => window.__alerts.push(String(m));
        document.addEventListener('securitypolicyviolation',
            (e) => window.__csp.push(e.violatedDirective + ' ' + e.blockedURI + ' ' + e.sourceFile + ':' + e.lineNumber));
    """})

    step("a wrong password is refused in the form")
    driver.get(base + "/")
    until("the login form", lambda: visible("#login-user"))
    driver.find_element(By.ID, "login-user").send_keys("mod")
    driver.find_element(By.ID, "login-password").send_keys("not the password" + Keys.ENTER)
    until("the login error", lambda: driver.find_element(By.ID, "login-error").text != "")
    check(not visible("#top"), "the top bar stays hidden without a session")

    step("log in as the moderator")
    login("mod")
    check(driver.find_element(By.ID, "who-role").text == "moderator", "the top bar names the role")
    open_server(3)

    step("the hostile names are text")
    until("the players listed", lambda: has_player("Bob"))
    check(has_player(SVG_NAME), "the <svg> name is listed as text")
    check(has_player(IMG_NAME[:NAME_FIELD]), "the <img> name is listed as text (cut as the packet cuts it)")
    ask("chat " + IMG_NAME + "|hello " + IMG_NAME)
    until("the hostile chat line", lambda: console_has("[" + IMG_NAME + "] hello " + IMG_NAME))
    no_alert_and_no_image()

    step("a line from the server appears live")
    marker = "live line %d" % int(time.time() * 1000)
    ask("chat Bob|" + marker)
    until("the live line", lambda: console_has("[Bob] " + marker))

    step("the command line sends, and keeps its own history")
    box = driver.find_element(By.ID, "command-input")
    box.send_keys("/say from the browser" + Keys.ENTER)
    ask("received /say from the browser")
    check(box.get_attribute("value") == "", "the command line is emptied after sending")
    box.send_keys(Keys.ARROW_UP)
    check(box.get_attribute("value") == "/say from the browser", "Up brings the last command back")
    box.send_keys(Keys.ARROW_DOWN)
    check(box.get_attribute("value") == "", "Down goes back to the empty line")

    step("a command beyond the moderator's role is refused with a message")
    box.send_keys("/ban 1" + Keys.ENTER)
    until("the refusal shown", lambda: "Not allowed" in driver.find_element(By.ID, "message").text
          and "/ban 1" in driver.find_element(By.ID, "message").text)
    ask("not-received /ban 1")
    js("document.getElementById('message').classList.add('hidden')")

    step("screenshots at desktop and phone sizes")
    click_player("Bob")
    until("the action bar", lambda: visible("#actions button[data-action='kick']"))
    viewport(1280, 800, False)
    js("window.scrollTo(0, 0)")
    driver.save_screenshot(os.path.join(shots, "web-server-desktop.png"))
    viewport(390, 844, True)
    check(js("return document.documentElement.scrollWidth") <= 390,
          "the phone page is %s px wide, wider than the screen" % js("return document.documentElement.scrollWidth"))
    check(js("return document.getElementById('players').parentElement.scrollWidth <= 390 || "
             "getComputedStyle(document.getElementById('players').parentElement).overflowX == 'auto'"),
          "the player list scrolls on its own on a phone")
    js("window.scrollTo(0, 0)")
    driver.save_screenshot(os.path.join(shots, "web-server-phone.png"))
    # The command line is reachable on the phone: it sits on the screen once the console is passed.
    js("document.getElementById('console').scrollIntoView()")
    check(js("const r = document.getElementById('command-input').getBoundingClientRect();"
             "return r.top >= 0 && r.bottom <= window.innerHeight && r.width > 150"),
          "the command line is on the phone's screen")
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    step("the moderator kicks a player")
    if not visible("#actions button[data-action='kick']"):
        click_player("Bob")
    until("the kick button", lambda: visible("#actions button[data-action='kick']"))[0].click()
    ask("received /kick 2")
    until("the kick in the console", lambda: console_has("/kick 2") and console_has(") Bob has "))
    until("Bob gone from the list", lambda: not has_player("Bob"))

    step("the moderator bans a player for some minutes")
    click_player(IMG_NAME[:NAME_FIELD])
    until("the temporary ban button", lambda: visible("#actions button[data-action='tempban']"))[0].click()
    minutes = until("the minutes field", lambda: visible("#actions input[data-field='tempban']"))[0]
    check(not visible("#actions button[data-action='ban']"), "no permanent ban offered to a moderator")
    minutes.clear()
    minutes.send_keys("30")
    driver.find_element(By.CSS_SELECTOR, "#actions button[data-action='tempban-ok']").click()
    ask("received /tempban 30 127.0.0.3")
    ask("received /kick 3")
    until("the banned player gone from the list", lambda: not has_player(IMG_NAME[:NAME_FIELD]))

    step("the moderator makes a ban on the bans page, sees it listed, is refused one past the limit, lifts it")
    driver.find_element(By.CSS_SELECTOR, ".nav a[data-view='bans']").click()
    until("the bans page", lambda: visible("#bans-form"))
    BAN_ROW = ("return [...document.querySelectorAll('#bans-list tbody tr.entry')]"
               ".find(r => r.querySelector('.col-target')?.textContent === arguments[0])")
    form = driver.find_element(By.ID, "bans-form")
    form.find_element(By.NAME, "target").send_keys("10.20.30.40")
    form.find_element(By.NAME, "duration").send_keys("2h")
    form.find_element(By.NAME, "reason").send_keys("spam " + IMG_NAME + Keys.ENTER)
    until("the ban listed", lambda: js(BAN_ROW + " !== undefined", "ip:10.20.30.40"))
    check(js("return (() => { " + BAN_ROW + " })().querySelector('.col-reason').textContent", "ip:10.20.30.40")
          == "spam " + IMG_NAME, "the ban's reason is shown as text")
    form.find_element(By.NAME, "target").send_keys("10.20.30.41")
    form.find_element(By.NAME, "duration").send_keys("2d" + Keys.ENTER)
    until("the refusal past the moderator's limit",
          lambda: "Your bans last at most 1d" in driver.find_element(By.ID, "message").text)
    check(js(BAN_ROW + " === undefined", "ip:10.20.30.41"), "a refused ban is not listed")
    js("(() => { " + BAN_ROW + " })().querySelector('button.open').click()", "ip:10.20.30.40")
    until("the ban's changes", lambda: js("return [...document.querySelectorAll('#bans-list tr.detail .changes li')]"
                                          ".some(l => l.textContent.includes('made by mod (web mod)'))"))
    lift = until("the lift form", lambda: visible("#bans-list tr.detail form.lift"))[0]
    lift.find_element(By.NAME, "reason").send_keys("served" + Keys.ENTER)
    until("the ban gone from the list", lambda: js(BAN_ROW + " === undefined", "ip:10.20.30.40"))
    no_alert_and_no_image()

    step("log out, log in as the viewer")
    driver.find_element(By.ID, "logout").click()
    until("the login form again", lambda: visible("#login-user"))
    login("view")
    check(driver.find_element(By.ID, "who-role").text == "viewer", "the viewer's role shown")
    open_server(1)
    until("the players listed", lambda: has_player(SVG_NAME))
    check(not visible("#command-form"), "no command line for a viewer")
    click_player(SVG_NAME)
    until("the action bar", lambda: visible("#actions"))
    check(not driver.find_elements(By.CSS_SELECTOR, "#actions button[data-action]"), "no action buttons for a viewer")

    step("the viewer reads the IRC console live, its text as text")
    driver.find_element(By.CSS_SELECTOR, ".nav a[data-view='irc']").click()
    until("the IRC page", lambda: visible("#view-irc"))
    until("the live feed", lambda: visible(".live.on"))
    ask("irc hello from irc " + IMG_NAME)
    until("the IRC line", lambda: js("return [...document.querySelectorAll('#irc-console .line')]"
                                     ".some(l => l.textContent.includes(arguments[0]))", "hello from irc " + IMG_NAME))
    no_alert_and_no_image()

    step("the viewer's charts: a server's own from its page, then a line a server and the fleet's day as strips")
    js("location.hash = '#/server/1'")
    until("the server's chart link", lambda: js("return document.getElementById('server-chart').getAttribute('href')")
          == "#/charts/Sim")
    driver.find_element(By.ID, "server-chart").click()
    until("the tab's own chart", lambda: js("const s = Morva.chartsPage.shown(); return !!s && s.servers.length === 1 "
                                            "&& s.servers[0].name === 'Sim' && s.servers[0].points.length > 100"))
    driver.find_element(By.CSS_SELECTOR, ".nav a[data-view='charts']").click()
    until("the fleet's rows", lambda: js("return [...document.querySelectorAll('#fleet tbody tr')]"
                                         ".map(r => r.dataset.server).join()") == "Alpha EU,Bravo US,Charlie CTF,Sim")
    until("the chart of every server", lambda: js("const s = Morva.chartsPage.shown(); "
                                                  "return s.range === '24h' && s.servers.length === 4"))
    check(visible("#chart-box") and not visible("#charts-empty"), "the chart is shown, not the empty note")
    # What the chart shows is what the call answers (the live server's newest minute aside).
    same = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const shown = Morva.chartsPage.shown();
        fetch('/api/charts/players?range=24h', {credentials: 'same-origin'}).then(r => r.json()).then(api => {
            const from = Math.max(shown.from, api.from), to = Math.min(shown.to, api.to) - 120;
            const pick = (d) => JSON.stringify(d.servers.filter(s => s.name !== 'Sim').map(
                s => [s.name, s.points.filter(p => p[0] >= from && p[0] <= to)]));
            done(pick(shown) === pick(api) && shown.servers.length === 4 &&
                 shown.servers.every(s => s.points.length >= 140) ? 'same' : pick(shown) + ' | ' + pick(api));
        }, e => done(String(e)));
    """)
    check(same == "same", "the chart's data differs from the call's: %s" % same[:400])
    # Each server's line is on the canvas in its colour.
    drawn = js("""
        const c = document.getElementById('chart'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const want = ['#1f6fc5', '#d0473f', '#2e9a4a', '#e08a00'].map(h => [1, 3, 5].map(i => parseInt(h.substr(i, 2), 16)));
        const counts = want.map(() => 0);
        for (let i = 0; i < d.length; i += 4)
            want.forEach((w, k) => { if (Math.abs(d[i] - w[0]) + Math.abs(d[i + 1] - w[1]) + Math.abs(d[i + 2] - w[2]) < 30) counts[k]++; });
        return counts;""")
    check(all(n > 100 for n in drawn), "a server's line is missing from the canvas: %s pixels a colour" % drawn)
    check(js("return [...document.querySelectorAll('#chart-legend .name')].map(e => e.textContent).join()")
          == "Alpha EU,Bravo US,Charlie CTF,Sim", "the legend names every server")
    strips = js("""return [...document.querySelectorAll('#fleet td.strip canvas')].map(c => {
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let blue = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i + 2] > d[i] + 40) blue++; return blue; })""")
    check(len(strips) == 4 and all(n > 0 for n in strips), "a fleet strip is blank: %s" % strips)
    driver.find_element(By.CSS_SELECTOR, "#charts-ranges button[data-range='7d']").click()
    until("the seven days' chart", lambda: js("return Morva.chartsPage.shown().range") == "7d")
    viewport(1280, 800, False)
    js("window.scrollTo(0, 0)")
    driver.save_screenshot(os.path.join(shots, "web-chart.png"))
    js("location.hash = '#/charts/' + encodeURIComponent('Bravo US')")
    until("one server's chart", lambda: js("const s = Morva.chartsPage.shown(); return s.servers.length === 1 && "
                                           "s.servers[0].name === 'Bravo US'"))
    js("document.getElementById('fleet').scrollIntoView()")
    driver.save_screenshot(os.path.join(shots, "web-fleet.png"))
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    js("location.hash = '#/charts/' + encodeURIComponent('No such server')")
    until("the empty note", lambda: visible("#charts-empty"))
    check(driver.find_element(By.ID, "charts-empty").text == "No player counts recorded yet.", "the empty note's text")
    check(not visible("#chart-box"), "no empty frame for a server without counts")
    no_alert_and_no_image()

    step("a forged command from the viewer's session is refused")
    status = forged_command("/kick 1")
    check(status == 403, "a viewer's command answered %s, not 403" % status)
    ask("not-received /kick 1")

    step("the owner logs in with a one-time code")
    driver.find_element(By.ID, "logout").click()
    until("the login form again", lambda: visible("#login-user"))
    for field, text in (("login-user", "own"), ("login-password", password + Keys.ENTER)):
        driver.find_element(By.ID, field).clear()
        driver.find_element(By.ID, field).send_keys(text)
    until("the one-time code field", lambda: visible("#login-totp"))
    check(not visible("#top"), "no session before the code")
    # Wait for a fresh 30-second step, so the right code below is still valid when it arrives.
    until("a fresh code step", lambda: time.time() % 30 < 20, timeout=15)
    right = totp()
    wrong = "%06d" % ((int(right) + 1) % 1000000)
    driver.find_element(By.ID, "login-totp").send_keys(wrong + Keys.ENTER)
    until("the wrong code refused", lambda: "wrong" in driver.find_element(By.ID, "login-error").text)
    check(not visible("#top"), "a wrong code gives no session")
    code = driver.find_element(By.ID, "login-totp")
    code.clear()
    code.send_keys(right + Keys.ENTER)
    until("the owner logged in", lambda: visible("#servers tbody tr[data-tab='1']"))
    check(driver.find_element(By.ID, "who-role").text == "owner", "the owner's role shown")

    step("the owner's accounts page lists the accounts and makes a token shown once")
    until("the accounts link", lambda: visible("#nav-accounts"))[0].click()
    until("the accounts", lambda: js("return [...document.querySelectorAll('#accounts-list tbody tr')]"
                                     ".map(r => r.cells[0].textContent + ' ' + r.cells[1].textContent).sort().join()")
          == "mod moderator,own owner,view viewer")
    form = driver.find_element(By.ID, "token-form")
    form.find_element(By.NAME, "name").send_keys("bot" + Keys.ENTER)
    until("the new token", lambda: driver.find_element(By.ID, "token-value").text.startswith("morva_"))
    until("the token listed", lambda: js("return [...document.querySelectorAll('#tokens-list tbody tr')]"
                                         ".some(r => r.cells[0].textContent === 'bot' && r.cells[1].textContent === 'viewer')"))

    step("the owner opens a server's settings and sees its host")
    js("location.hash = '#/server/1'")
    until("the settings button", lambda: visible("#settings-toggle"))[0].click()
    until("the server's host in its settings",
          lambda: js("return document.getElementById('settings-host').value") == "127.0.0.1")
    check(visible("#settings-save") and visible("#script-save"), "the owner may save settings and scripts")

    step("the audit names the moderator's kick; the history finds the live line")
    driver.find_element(By.CSS_SELECTOR, ".nav a[data-view='audit']").click()
    until("the kick in the audit", lambda: js(
        "return [...document.querySelectorAll('#audit-results tbody tr')]"
        ".some(r => r.querySelector('.col-origin')?.textContent === 'web mod'"
        " && r.querySelector('.col-line')?.textContent === '/kick 2')"))
    driver.find_element(By.CSS_SELECTOR, ".nav a[data-view='history']").click()
    words = driver.find_element(By.CSS_SELECTOR, "#history-form input[name=q]")
    words.send_keys(marker.split()[-1] + Keys.ENTER)
    until("the live line found", lambda: js(
        "return [...document.querySelectorAll('#history-results tbody .col-text')]"
        ".some(c => c.textContent.endsWith(arguments[0]))", "[Bob] " + marker))

    no_alert_and_no_image()
    violations = js("return window.__csp")
    check(not violations, "Content-Security-Policy violations: %s" % violations)
    errors = [e["message"] for e in driver.get_log("browser")
              if e["level"] == "SEVERE" and "Failed to load resource" not in e["message"]]
    check(not errors, "script errors in the page: %s" % errors)
    step("done")
finally:
    driver.quit()
