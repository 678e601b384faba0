#!/usr/bin/env python3
"""The Windows program as a user gets it, under wine inside Xvfb.

Veltrix-Setup.exe is installed silently into a fresh wine prefix, and the
installed veltrix.exe is driven against tally-sim and service-sim running
natively on loopback:

  1. it opens the sign-in screen: a screenshot shows the brand panel and the
     form, not a blank or single-colour pane;
  2. signing in with a demo account (typed into the form) reaches home, and
     the open companies sync: the service holds as many vouchers per company as
     tally-sim has;
  3. a voucher waiting in the service's outbox goes into TallyPrime once, and
     stays once;
  4. closing the window before signing in (no tray icon yet) ends the program
     with exit code 0; once signed in, closing the window hides it into the
     tray and the program runs on, and the tray menu's "Quit" ends it with
     exit code 0;
  5. started again, it is still signed in (the credential store under wine),
     and `veltrixctl.exe sync` meanwhile is refused by the PC lock with its
     sentence;
  6. the installer run again over the running program ends it first and
     installs.

What the program did is read from the stand-ins' control interfaces and from
the screenshots (kept in --work), not from the GUI: wine has no accessibility
bus to ask.

Exits 77 (skipped) when wine, Xvfb, xdotool or the installer is missing.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SKIPPED = 77
SCREEN = '-screen 0 1280x900x24'
EMAIL = 'owner@demo-traders.test'
VOUCHERS_PER_COMPANY = 300
LOCKED_ELSEWHERE = 'Another connector on this PC is syncing Tally. Try again when it has finished, or close it.'
# The sign-in screen's brand panel, and the light surfaces of the form and home.
BRAND = (0x7C, 0x3A, 0xED)


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for(what, condition, timeout, step=1.0):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure('%s: not within %d s' % (what, timeout))
        time.sleep(step)


def http_json(url, body=None):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(url, data=data, headers={'Content-Type': 'application/json'},
                                     method='POST' if body is not None else 'GET')
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read().decode())


def near(colour, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class StandIn:
    """A stand-in started natively; its first line names its ports."""

    def __init__(self, command, log):
        self.log = log
        with open(log, 'w') as out:
            self.process = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.first_line = wait_for('%s starting' % os.path.basename(command[0]), self._first_line, 20, 0.1)

    def _first_line(self):
        with open(self.log) as out:
            line = out.readline()
        return line if 'http://' in line else None

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Desktop:
    """Wine in a prefix of its own, on the Xvfb display this script runs in."""

    def __init__(self, prefix, screen_grab, work):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=',
                        WINEARCH='win64')
        self.prefix = prefix
        self.screen_grab = screen_grab
        self.work = work
        self.shots = 0

    def run(self, args, extra_env=None, timeout=300):
        env = dict(self.env, **(extra_env or {}))
        # Files, not pipes: wine's server inherits the streams and would hold a pipe open.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                result = subprocess.run(['wine'] + args, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=err, timeout=timeout)
            except subprocess.TimeoutExpired:
                raise Failure('wine %s did not end within %d s' % (' '.join(args), timeout))
            out.seek(0)
            err.seek(0)
            return result.returncode, out.read().decode(errors='replace'), err.read().decode(errors='replace')

    def start(self, args, extra_env, log):
        out = open(log, 'w')
        return subprocess.Popen(['wine'] + args, env=dict(self.env, **extra_env), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT)

    def wait_idle(self, timeout=300):
        subprocess.run(['wineserver', '-w'], env=self.env, timeout=timeout)

    def kill(self):
        subprocess.run(['wineserver', '-k'], env=self.env, timeout=30)

    def xdotool(self, *args):
        result = subprocess.run(['xdotool'] + list(args), capture_output=True, text=True, timeout=30)
        return result.stdout

    def grab(self, name, points=()):
        """A PNG of the display in --work; the number of colours and the colour at each point."""
        self.shots += 1
        path = os.path.join(self.work, '%02d-%s.png' % (self.shots, name))
        result = subprocess.run([self.screen_grab, path] + ['%d,%d' % p for p in points], capture_output=True,
                                text=True, timeout=30)
        check(result.returncode == 0, 'screen-grab: %s' % result.stderr.strip())
        lines = result.stdout.split('\n')
        colours = int(lines[0].split()[1])
        found = []
        for line in lines[1:1 + len(points)]:
            value = line.split()[1]
            found.append(tuple(int(value[i:i + 2], 16) for i in (1, 3, 5)))
        return path, colours, found


def shown_windows(desktop, name):
    """The shown X windows of that exact name: (x, y, width, height) each."""
    found = []
    for window in desktop.xdotool('search', '--onlyvisible', '--name', '^%s$' % re.escape(name)).split():
        text = desktop.xdotool('getwindowgeometry', window)
        position = re.search(r'Position: (-?\d+),(-?\d+)', text)
        size = re.search(r'Geometry: (\d+)x(\d+)', text)
        if position and size:
            found.append(tuple(int(v) for v in position.groups() + size.groups()))
    return found


def window_geometry(desktop):
    """The program's window on the display, or None while it is not shown."""
    return next((w for w in shown_windows(desktop, 'Veltrix') if w[2] > 400), None)


def tray_quit(desktop):
    """Right-clicks the program's icon in wine's system tray and picks the menu's last item, "Quit"."""
    trays = shown_windows(desktop, 'Wine System Tray')
    check(trays, 'a system tray on the display')
    x, y = trays[0][:2]
    desktop.xdotool('mousemove', str(x + 10), str(y + 10))
    time.sleep(0.5)
    # Pressed and let go apart: wine's tray misses a click sent as one event.
    desktop.xdotool('mousedown', '3')
    time.sleep(0.2)
    desktop.xdotool('mouseup', '3')
    time.sleep(1.5)
    desktop.grab('tray-menu')
    # The menu is a small window of the program's own; "Quit" is its last item.
    # Clicked, not keyed: with the main window hidden nothing gives the menu the
    # keyboard on a display without a window manager.
    menus = [w for w in shown_windows(desktop, 'Veltrix') if w[3] < 400]
    check(menus, 'the tray menu open')
    mx, my, mw, mh = menus[0]
    desktop.xdotool('mousemove', str(mx + mw // 3), str(my + mh - 16))
    time.sleep(1)  # the item under the pointer highlights first
    desktop.xdotool('mousedown', '1')
    time.sleep(0.2)
    desktop.xdotool('mouseup', '1')


def quit_from_tray(desktop, run, which):
    """The tray menu's "Quit" must end the program, with exit code 0."""
    tray_quit(desktop)
    try:
        code = run.wait(60)
    except subprocess.TimeoutExpired:
        raise Failure('the tray\'s Quit did not end %s within 60 s' % which)
    check(code == 0, '%s ended with exit code %d after Quit' % (which, code))


def run_e2e(args):
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    desktop = Desktop(os.path.join(work, 'wine-prefix'), args.screen_grab, work)
    stand_ins = []
    try:
        tally = StandIn([args.tally_sim, '--port', '0', '--control-port', '0', '--seed', '7', '--companies', '2',
                         '--vouchers', str(VOUCHERS_PER_COMPANY), '--months', '12', '--books-from', '2024-04-01'],
                        os.path.join(work, 'tally-sim.log'))
        stand_ins.append(tally)
        service = StandIn([args.service_sim, '--port', '0', '--control-port', '0'],
                          os.path.join(work, 'service-sim.log'))
        stand_ins.append(service)
        tally_port = int(re.search(r'on http://127\.0\.0\.1:(\d+)', tally.first_line).group(1))
        tally_control = re.search(r'control on (http://127\.0\.0\.1:\d+)', tally.first_line).group(1)
        api = re.search(r'service on ([^,]+),', service.first_line).group(1)
        control = re.search(r'control on (\S+)', service.first_line).group(1)

        password = 'E2e-' + os.urandom(9).hex()
        http_json(control + '/accounts', {'email': EMAIL, 'password': password, 'fullName': 'Asha Rao',
                                          'firm': 'Demo Traders', 'role': 'owner'})
        tally_companies = {c['name']: c for c in http_json(tally_control + '/companies')}
        check(len(tally_companies) == 2, 'tally-sim has two companies (%s)' % list(tally_companies))

        # The program's own data folder, with TallyPrime where Connection settings would put it.
        data = os.path.join(work, 'data')
        os.makedirs(data)
        settings = {'host': '127.0.0.1', 'port': tally_port, 'auto': True, 'atTime': False,
                    'intervalMinutes': 15, 'time': '20:00', 'excluded': []}
        with open(os.path.join(data, 'prefs.json'), 'w') as prefs:
            json.dump({'veltrix': json.dumps(settings)}, prefs)
        program_env = {'VELTRIX_API_URL': api, 'VELTRIX_DATA_DIR': 'Z:' + data.replace('/', '\\')}

        # A fresh prefix, and the installer as a user runs it (silently here).
        code, _, err = desktop.run(['cmd', '/c', 'exit'], timeout=300)
        check(code == 0, 'a fresh wine prefix (%s)' % err.strip()[-300:])
        desktop.wait_idle()
        code, _, err = desktop.run([args.installer, '/S'])
        desktop.wait_idle()
        check(code == 0, 'the silent install ended with %d' % code)
        users = os.path.join(desktop.prefix, 'drive_c', 'users')
        user = [n for n in os.listdir(users) if n != 'Public'][0]
        folder = os.path.join(users, user, 'AppData', 'Local', 'Programs', 'Veltrix')
        program = os.path.join(folder, 'veltrix.exe')
        for name in ('veltrix.exe', 'veltrix_engine.dll', 'data/app.so', 'veltrixctl.exe', 'Qt6Core.dll',
                     'platforms/qwindows.dll', 'libcurl.dll', 'libqt6keychain.dll'):
            check(os.path.isfile(os.path.join(folder, name)), 'the installation has %s' % name)

        # 1. The sign-in screen.
        first_run = desktop.start([program], program_env, os.path.join(work, 'veltrix-1.log'))
        geometry = wait_for('the window showing', lambda: window_geometry(desktop), 90)
        time.sleep(3)  # the first frames settle
        x, y, width, height = geometry
        brand_point = (x + width // 8, y + height // 2)
        form_point = (x + width - 20, y + 20)
        shot, colours, (brand, form) = desktop.grab('sign-in', [brand_point, form_point])
        check(near(brand, BRAND), 'the brand panel on the left of the sign-in screen (%s, see %s)' % (brand, shot))
        check(min(form) > 0xE8, 'the form on a light surface on the right (%s, see %s)' % (form, shot))
        check(colours > 200, 'text and fields drawn, not a plain pane (%d colours, see %s)' % (colours, shot))

        # Before signing in there is no tray icon: closing the window ends the program.
        code, _, err = desktop.run([args.window_tool, 'close'], timeout=60)
        check(code == 0, 'closing the sign-in window (%s)' % err.strip())
        try:
            code = first_run.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure('closing the window without a tray did not end the program within 60 s')
        check(code == 0, 'the program ended with exit code %d after its window closed' % code)
        first_run = desktop.start([program], program_env, os.path.join(work, 'veltrix-1b.log'))
        wait_for('the window showing after the restart', lambda: window_geometry(desktop), 90)
        time.sleep(3)

        # 2. Signing in; the companies sync by themselves once they are seen open.
        desktop.xdotool('mousemove', str(x + width * 3 // 4), str(y + 10))
        desktop.xdotool('type', '--delay', '40', EMAIL)
        desktop.xdotool('key', 'Tab')
        desktop.xdotool('type', '--delay', '40', password)
        desktop.xdotool('key', 'Return')

        def synced():
            companies = http_json(control + '/companies')
            counts = {c['name']: c.get('voucherCount') for c in companies}
            expected = {name: c['vouchers'] if 'vouchers' in c else VOUCHERS_PER_COMPANY
                        for name, c in tally_companies.items()}
            return counts == expected and counts

        counts = wait_for('both companies synced to the service', synced, 180, 2)
        shot, _, (left,) = desktop.grab('home-synced', [brand_point])
        check(not near(left, BRAND), 'home, not the sign-in screen, after signing in (see %s)' % shot)

        # 3. A voucher made in the service goes into TallyPrime once.
        company = http_json(control + '/companies')[0]
        voucher = {'action': 'create', 'voucher': {
            'voucherType': 'Payment', 'baseType': 'Payment', 'date': '2025-03-10',
            'narration': 'Printer paper, paid in cash (wine)', 'items': [],
            'entries': [{'ledger': 'Printing & Stationery', 'amount': 1180}, {'ledger': 'Cash', 'amount': -1180}]}}
        http_json('%s/companies/%s/outbox' % (control, company['id']), voucher)

        def posted():
            entries = http_json('%s/companies/%s/outbox' % (control, company['id']))
            return entries and entries[0]['status'] == 'posted' and entries[0]

        entry = wait_for('the outbox voucher posted into TallyPrime', posted, 150, 2)
        query = '%s/companies/%s/vouchers?marker=%s&from=2025-03-10&to=2025-03-10' % (
            tally_control, urllib.parse.quote(company['name']), urllib.parse.quote('Printer paper'))
        check(http_json(query)['total'] == 1, 'the voucher once in TallyPrime')
        check(http_json(tally_control + '/requests')['counts'].get('import') == 1, 'one import request')

        # 4. Closing the window hides it into the tray; the tray's Quit ends the program.
        code, _, err = desktop.run([args.window_tool, 'close'], timeout=60)
        check(code == 0, 'closing the window (%s)' % err.strip())
        wait_for('the window hidden into the tray', lambda: window_geometry(desktop) is None, 20, 0.5)
        time.sleep(2)
        check(first_run.poll() is None, 'the program runs on in the tray after its window closed')
        quit_from_tray(desktop, first_run, 'the first run')

        # 5. Started again: still signed in; a second sync meanwhile is held off.
        second_run = desktop.start([program], program_env, os.path.join(work, 'veltrix-2.log'))
        wait_for('the window showing again', lambda: window_geometry(desktop), 90)
        # With nothing new to sync, the program takes the PC's lock on its
        # first round, which comes 30 s after it starts.
        time.sleep(40)
        shot, _, (left,) = desktop.grab('restarted', [brand_point])
        check(not near(left, BRAND), 'still signed in after a restart (see %s)' % shot)
        code, out, err = desktop.run([os.path.join(folder, 'veltrixctl.exe'), 'sync', '--tally',
                                      '127.0.0.1:%d' % tally_port], extra_env=program_env, timeout=120)
        check(code != 0 and LOCKED_ELSEWHERE in err,
              'veltrixctl sync held off by the PC lock (exit %d, said: %s)' % (code, (out + err).strip()[-300:]))
        check(http_json(query)['total'] == 1, 'the voucher still once in TallyPrime after the restart')

        # An update installed over the running program: the installer asks it
        # to end first (veltrix.exe --quit), then replaces its files.
        # (Its environment reaches the veltrix.exe it starts: the same data
        # folder, so the same program instance.)
        code, _, err = desktop.run([args.installer, '/S'], extra_env=program_env)
        check(code == 0, 'installing over the running program ended with %d (%s)' % (code, err.strip()[-200:]))
        try:
            code = second_run.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure('the installer did not end the running program')
        check(code == 0, 'the program the installer ended exited with %d' % code)
        desktop.wait_idle()
        print('synced %s; outbox voucher posted as TallyPrime MasterID %s; screenshots in %s'
              % (counts, entry.get('masterId'), work))
    finally:
        desktop.kill()
        for stand_in in stand_ins:
            stand_in.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--installer', required=True)
    parser.add_argument('--window-tool', required=True, help='veltrix-window.exe')
    parser.add_argument('--screen-grab', required=True)
    parser.add_argument('--tally-sim', required=True)
    parser.add_argument('--service-sim', required=True)
    parser.add_argument('--work', required=True, help='folder for the prefix, logs and screenshots')
    args = parser.parse_args()

    for tool in ('wine', 'wineserver', 'xvfb-run', 'xdotool'):
        if not shutil.which(tool):
            print('SKIPPED: %s is not installed; scripts/install-deps installs it' % tool)
            return SKIPPED
    if not os.path.isfile(args.installer):
        print('SKIPPED: %s was not built (scripts/windows-deps, then the build)' % args.installer)
        return SKIPPED

    if not os.environ.get('VELTRIX_WINE_UNDER_XVFB'):
        # Our own display: the window, the tray and the typing stay off any desktop.
        env = dict(os.environ, VELTRIX_WINE_UNDER_XVFB='1')
        return subprocess.run(['xvfb-run', '-a', '-s', SCREEN, sys.executable] + sys.argv, env=env).returncode

    try:
        run_e2e(args)
    except Failure as failure:
        print('FAILED: %s' % failure)
        return 1
    print('passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
