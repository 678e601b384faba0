#!/usr/bin/env python3
"""Runs the cross-built Windows host under wine, inside Xvfb, against the test
engine, and checks what the engine received and what the window did.

    wine_host_test.py CASE --bin DIR --prefix DIR --release VERSION [--installer FILE]

CASE is one of:
  prefix          create a fresh wine prefix (run once before the others)
  start-96dpi     full start and close at 100 %, every plugin beside the host
  start-144dpi    start and close at 150 %, no plugin beside the host
  no-engine       missing or wrong engine, missing or broken application
                  code: one line on standard error, no window, exit code 1;
                  --version prints VERSION without any engine
  installer       silent install, start, silent uninstall of Veltrix-Setup.exe;
                  its version is VERSION, and it opens Veltrix at sign-in

Exits with 77 (skipped) when wine or xvfb-run is not installed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
SCREEN = '-screen 0 2560x1600x24'  # room for a 1650 x 1230 window at 150 %
RUN_TIMEOUT = 90

# Arguments as a user may pass them: non-ASCII, spaces, a character outside
# the Basic Multilingual Plane, quotes.
ARGUMENTS = ['héllo wörld', '₹ 1,234.50', '日本語', '🙂', '--name="Tally"']

PLUGINS = [  # registration order, as the host does it
    ('SecureStoragePlugin', 'secure_storage_plugin.dll'),
    ('GeolocationPlugin', 'geolocation_plugin.dll'),
    ('BluetoothPrinterPlugin', 'bluetooth_printer_plugin.dll'),
    ('PrintingPlugin', 'printing_plugin.dll'),
    ('UrlLauncherPlugin', 'url_launcher_plugin.dll'),
]

FAILURE_LINE = 'Failed to create view controller.'


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Wine:
    def __init__(self, prefix):
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=prefix, WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=',
                        WINEARCH='win64')
        self.prefix = prefix

    def run(self, args, cwd=None, extra_env=None, timeout=RUN_TIMEOUT):
        env = dict(self.env)
        env.update(extra_env or {})
        # Files, not pipes: wine's background server inherits the program's
        # streams and would hold a pipe open long after the program ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                result = subprocess.run(['wine'] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=err, timeout=timeout)
            except subprocess.TimeoutExpired:
                self.kill()
                raise Failure('wine %s did not end within %d s' % (' '.join(args), timeout))
            out.seek(0)
            err.seek(0)
            result.stdout = out.read()
            result.stderr = err.read()
            return result

    def wait(self):
        """Waits until every program in the prefix has ended (and the registry is on disk)."""
        try:
            subprocess.run(['wineserver', '-w'], env=self.env, timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure('wine programs still running after %d s' % RUN_TIMEOUT)

    def kill(self):
        subprocess.run(['wineserver', '-k'], env=self.env, timeout=30)

    def set_dpi(self, dpi):
        result = self.run(['reg', 'add', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
                           '/d', str(dpi), '/f'])
        check(result.returncode == 0, 'setting the DPI to %d' % dpi)

    def user_folder(self):
        users = os.path.join(self.prefix, 'drive_c', 'users')
        names = [n for n in os.listdir(users) if n != 'Public']
        check(len(names) == 1, 'one user in the prefix (found %s)' % names)
        return os.path.join(users, names[0])


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding='utf-8') as log:
        return log.read().splitlines()


def values(lines, key):
    return [line[len(key) + 1:] for line in lines if line.startswith(key + ' ') or line == key]


def one(lines, key):
    found = values(lines, key)
    check(len(found) == 1, 'exactly one "%s" line in the engine log (found %s)' % (key, found))
    return found[0]


def install_folder(bin_dir, root, plugins, app_code='test-app', engine='test-engine'):
    """A folder laid out as an installation: host, engine, data/app.so, plugins."""
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, 'data'))
    for name in ['veltrix.exe'] + plugins:
        shutil.copy(os.path.join(bin_dir, name), root)
    if engine == 'test-engine':
        shutil.copy(os.path.join(bin_dir, 'veltrix_engine.dll'), root)
    elif engine == 'wrong':  # a library, but not one with the engine's functions
        shutil.copy(os.path.join(bin_dir, 'veltrix_test_app.dll'), os.path.join(root, 'veltrix_engine.dll'))
    app_so = os.path.join(root, 'data', 'app.so')
    if app_code == 'test-app':
        shutil.copy(os.path.join(bin_dir, 'veltrix_test_app.dll'), app_so)
    elif app_code == 'broken':
        with open(app_so, 'w') as broken:
            broken.write('this is not a library\n')
    return root


def start_host(wine, folder, arguments, close=True, open_url=None):
    """Starts folder/veltrix.exe from another folder, as a shortcut may: the
    data folder is found beside the program, not in the current folder."""
    log = os.path.join(folder, 'engine.log')
    env = {'VELTRIX_TEST_ENGINE_LOG': log}
    if close:
        env['VELTRIX_TEST_ENGINE_CLOSE'] = '1'
    if open_url:
        env['VELTRIX_TEST_ENGINE_OPEN_URL'] = open_url
    result = wine.run([os.path.join(folder, 'veltrix.exe')] + arguments, cwd=os.path.dirname(folder),
                      extra_env=env)
    return result, read_log(log)


def check_started_and_closed(result, lines, dpi, origin, size, arguments):
    stderr = result.stderr.decode('utf-8', 'replace')
    check(result.returncode == 0, 'exit code 0 after the window was closed (got %d; stderr: %s)'
          % (result.returncode, stderr.strip()))
    check(FAILURE_LINE not in stderr, 'no failure on standard error')

    check(one(lines, 'engine.app_code') == r'data\app.so', 'application code at data\\app.so')
    check(one(lines, 'engine.icu_data') == r'data\icudtl.dat', 'Unicode data at data\\icudtl.dat')
    check(one(lines, 'engine.assets') == r'data\assets', 'assets under data\\assets')
    check(one(lines, 'engine.entrypoint') == '', 'the default entry point')
    check(values(lines, 'engine.arg') == arguments,
          'arguments as UTF-8, in order, without the program path: expected %s, got %s'
          % (arguments, values(lines, 'engine.arg')))
    check(one(lines, 'engine.argc') == str(len(arguments)), 'argument count')

    frames = [line for line in lines if line.startswith('frame')]
    check(frames[:2] == ['frame 1 root_visible 0', 'frame_callback root_visible 1'],
          'hidden until the first frame, shown by the next-frame callback (got %s)' % frames[:2])

    check(one(lines, 'window.dpi') == str(dpi), 'monitor DPI %d' % dpi)
    left, top = origin
    width, height = size
    check(one(lines, 'window.rect') == '%d %d %d %d' % (left, top, left + width, top + height),
          'window at (%d, %d), %d x %d (got %s)' % (left, top, width, height, one(lines, 'window.rect')))
    client = one(lines, 'window.client')
    check(one(lines, 'controller.create') == client, 'view controller made at the client size %s' % client)
    check(one(lines, 'view.client') == client, 'view fills the client area')
    check(one(lines, 'view.parent_is_window') == '1', 'view is the window\'s child')
    check(one(lines, 'view.focused') == '1', 'view has the keyboard focus')
    check(one(lines, 'window.title') == 'Veltrix', 'title "Veltrix"')
    check(one(lines, 'window.icon') == '1', 'window class has the application icon')

    check(one(lines, 'engine_message.result') == '4242', 'a message the engine handles gets the engine\'s result')
    check('engine.reload_fonts' in lines, 'a font change reloads the engine\'s fonts')
    check(one(lines, 'dpichanged.rect') == '100 120 800 620', 'a DPI change moves the window to the suggested rectangle')
    check(one(lines, 'dpichanged.fills') == '1', 'the view fills the client area after a DPI change')
    check(lines[-2:] == ['controller.destroy', 'app.unloaded'],
          'view controller destroyed, then the application code unloaded, at the end (got %s)' % lines[-2:])


def case_prefix(wine, args):
    shutil.rmtree(args.prefix, ignore_errors=True)
    result = wine.run(['cmd', '/c', 'exit'], timeout=240)
    wine.wait()
    check(result.returncode == 0 and os.path.isdir(os.path.join(args.prefix, 'drive_c')),
          'a fresh wine prefix in %s' % args.prefix)


def case_start_96dpi(wine, args):
    wine.set_dpi(96)
    folder = install_folder(args.bin, os.path.join(args.work, 'start-96dpi'), [file for _, file in PLUGINS])
    # Only web addresses reach the browser: this one must be refused.
    result, lines = start_host(wine, folder, ARGUMENTS, open_url='file:///C:/windows/system32/notepad.exe')
    check_started_and_closed(result, lines, 96, (10, 10), (1100, 820), ARGUMENTS)
    check(values(lines, 'registrar') == [name for name, _ in PLUGINS],
          'plugins registered in order, each under its own name (got %s)' % values(lines, 'registrar'))
    check(values(lines, 'messenger.handler') == ['veltrix/url_launcher'], 'the URL opener listens on its channel')
    check(one(lines, 'url.reply') == '0', 'the URL opener refuses a file address')


def case_start_144dpi(wine, args):
    wine.set_dpi(144)
    folder = install_folder(args.bin, os.path.join(args.work, 'start-144dpi'), [])
    result, lines = start_host(wine, folder, [], open_url='https://example.com/')
    check_started_and_closed(result, lines, 144, (15, 15), (1650, 1230), [])
    check(values(lines, 'registrar') == [], 'no plugin beside the host, none registered')
    check(one(lines, 'url.reply') == 'none', 'without the URL opener nobody answers')


def case_no_engine(wine, args):
    wine.set_dpi(96)
    rows = [  # (what is wrong, engine, application code)
        ('missing engine', 'missing', 'test-app'),
        ('wrong engine library', 'wrong', 'test-app'),
        ('missing application code', 'test-engine', 'missing'),
        ('broken application code', 'test-engine', 'broken'),
    ]
    for what, engine, app_code in rows:
        folder = install_folder(args.bin, os.path.join(args.work, what.replace(' ', '-')),
                                ['url_launcher_plugin.dll'], app_code=app_code, engine=engine)
        result, lines = start_host(wine, folder, ARGUMENTS)
        stderr = result.stderr.decode('utf-8', 'replace')
        check(result.returncode == 1, '%s: exit code 1 (got %d)' % (what, result.returncode))
        check(stderr.splitlines() == [FAILURE_LINE], '%s: one failure line on standard error (got %r)'
              % (what, stderr))
        check(not [line for line in lines if line.startswith(('frame', 'window.', 'registrar'))],
              '%s: no frame, no window shown, no plugin registered' % what)

    # --version needs no engine at all.
    folder = install_folder(args.bin, os.path.join(args.work, 'version'), [], engine='missing')
    result = wine.run([os.path.join(folder, 'veltrix.exe'), '--version'], cwd=os.path.dirname(folder))
    said = result.stdout.decode('utf-8', 'replace').strip()
    check(result.returncode == 0 and said == 'veltrix %s' % args.release,
          '--version prints "veltrix %s" and ends with 0 (got %r, exit code %d)' % (args.release, said, result.returncode))


def case_installer(wine, args):
    wine.set_dpi(96)
    user = wine.user_folder()
    target = os.path.join(user, 'AppData', 'Local', 'Programs', 'Veltrix')
    shortcut = os.path.join(user, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs',
                            'Veltrix.lnk')
    installed = ['Uninstall.exe', 'data/app.so', 'url_launcher_plugin.dll', 'veltrix.exe', 'veltrix_engine.dll']
    uninstall_key = r'[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix]'
    run_key = r'[Software\\Microsoft\\Windows\\CurrentVersion\\Run]'

    def files_under(folder):
        found = []
        for root, _, names in os.walk(folder):
            found += [os.path.relpath(os.path.join(root, n), folder).replace(os.sep, '/') for n in names]
        return sorted(found)

    def registry_lines():
        with open(os.path.join(args.prefix, 'user.reg'), encoding='utf-8', errors='replace') as registry:
            return registry.read().splitlines()

    def uninstall_key_present():
        return any(line.startswith(uninstall_key) for line in registry_lines())

    def value(key, name):
        """The text of a string value in user.reg as wine writes it, or None."""
        inside = False
        for line in registry_lines():
            if line.startswith('['):
                inside = line.startswith(key)
            elif inside and line.startswith('"%s"=' % name):
                return line[len(name) + 3:]
        return None

    def install():
        result = wine.run([args.installer, '/S'])
        wine.wait()
        check(result.returncode == 0, 'silent install ends with 0 (got %d)' % result.returncode)
        check(files_under(target) == installed, 'installed files %s (got %s)' % (installed, files_under(target)))
        check(os.path.isfile(shortcut), 'Start-menu shortcut')
        check(uninstall_key_present(), 'uninstall entry under HKCU')
        check(value(uninstall_key, 'DisplayVersion') == '"%s"' % args.release,
              'version %s in the uninstall entry (got %s)' % (args.release, value(uninstall_key, 'DisplayVersion')))
        # The choice "Open Veltrix when I sign in to this PC" is on by default.
        expected_run = r'"\"C:\\users\\%s\\AppData\\Local\\Programs\\Veltrix\\veltrix.exe\" --background"' \
            % os.path.basename(user)
        check(value(run_key, 'Veltrix') == expected_run,
              'opens at sign-in: %s (got %s)' % (expected_run, value(run_key, 'Veltrix')))

    def uninstall():
        result = wine.run([os.path.join(target, 'Uninstall.exe'), '/S'])
        wine.wait()  # the uninstaller finishes from a copy of itself
        check(result.returncode == 0, 'silent uninstall ends with 0 (got %d)' % result.returncode)
        check(not os.path.exists(shortcut), 'shortcut removed')
        check(not uninstall_key_present(), 'uninstall entry removed')
        check(value(run_key, 'Veltrix') is None, 'no longer opens at sign-in')

    shutil.rmtree(target, ignore_errors=True)
    install()
    result, lines = start_host(wine, target, ['installed'])
    check(result.returncode == 0 and 'frame_callback root_visible 1' in lines,
          'the installed host starts, shows its window and ends with 0 (exit code %d)' % result.returncode)
    os.remove(os.path.join(target, 'engine.log'))

    # A file of the user's own in the folder stays, and so does the folder.
    with open(os.path.join(target, 'notes.txt'), 'w') as notes:
        notes.write('mine\n')
    uninstall()
    check(files_under(target) == ['notes.txt'], 'only the user\'s file is left (got %s)' % files_under(target))
    shutil.rmtree(target)

    install()
    uninstall()
    check(not os.path.exists(target), 'install folder removed when nothing else is in it')


CASES = {
    'prefix': case_prefix,
    'start-96dpi': case_start_96dpi,
    'start-144dpi': case_start_144dpi,
    'no-engine': case_no_engine,
    'installer': case_installer,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('case', choices=sorted(CASES))
    parser.add_argument('--bin', required=True, help='folder of the cross-built host and test engine')
    parser.add_argument('--prefix', required=True, help='the wine prefix shared by the cases')
    parser.add_argument('--installer', help='Veltrix-Setup.exe (installer case)')
    parser.add_argument('--release', required=True, help='the build\'s version (installer and no-engine cases)')
    args = parser.parse_args()

    for tool in ('wine', 'wineserver', 'xvfb-run'):
        if not shutil.which(tool):
            print('SKIPPED: %s is not installed; scripts/install-deps installs wine and Xvfb' % tool)
            return SKIPPED
    if args.case == 'installer' and not (args.installer and os.path.isfile(args.installer)):
        print('SKIPPED: Veltrix-Setup.exe was not built (makensis missing); scripts/install-deps installs nsis')
        return SKIPPED

    if not os.environ.get('VELTRIX_WINE_UNDER_XVFB'):
        # A GUI program without a display hangs: always run inside our own Xvfb.
        env = dict(os.environ, VELTRIX_WINE_UNDER_XVFB='1')
        command = ['xvfb-run', '-a', '-s', SCREEN, sys.executable] + sys.argv
        return subprocess.run(command, env=env).returncode

    wine = Wine(os.path.abspath(args.prefix))
    if args.case != 'prefix' and not os.path.isdir(os.path.join(wine.prefix, 'drive_c')):
        print('FAILED: no wine prefix in %s (the prefix case creates it)' % wine.prefix)
        return 1
    args.work = tempfile.mkdtemp(prefix='wine-' + args.case + '-', dir=os.path.dirname(wine.prefix))
    try:
        CASES[args.case](wine, args)
    except Failure as failure:
        print('FAILED: %s' % failure)
        return 1
    finally:
        wine.kill()  # the next case starts its own wine on its own display
        shutil.rmtree(args.work, ignore_errors=True)
    print('passed: %s' % args.case)
    return 0


if __name__ == '__main__':
    sys.exit(main())
