#!/usr/bin/env python3
"""What the Windows program costs: the installer's size, the installed size,
and the time to the first frame of `veltrix.exe --smoke-test` under wine beside
the Linux host's on the same machine (median of --runs, each on a fresh data
folder, both inside one Xvfb), as a ratio.

    xvfb-run -a -s '-screen 0 1280x900x24' python3 bench/windows/first_frame_wine.py \\
        --installer build/windows-app/Veltrix-Setup.exe --stage build/windows-app/stage \\
        --linux-host build/host/linux/veltrix --prefix build/wine-prefix
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def folder_size(folder):
    return sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(folder) for name in names)


def first_frame(command, env, timeout=120):
    """Seconds from start to the program's "first frame" line."""
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, text=True)
    try:
        for line in process.stdout:
            if line.strip() == 'first frame':
                elapsed = time.monotonic() - start
                process.wait(timeout)
                return elapsed
    finally:
        if process.poll() is None:
            process.kill()
    raise SystemExit('%s ended without a first frame' % command[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--installer', required=True)
    parser.add_argument('--stage', required=True, help='the folder the installer installs')
    parser.add_argument('--linux-host', required=True)
    parser.add_argument('--prefix', required=True, help='a wine prefix to run in (made when missing)')
    parser.add_argument('--runs', type=int, default=5)
    args = parser.parse_args()

    print('installer: %.1f MB' % (os.path.getsize(args.installer) / 1e6))
    print('installed: %.1f MB' % (folder_size(args.stage) / 1e6))

    wine_env = dict(os.environ, WINEPREFIX=os.path.abspath(args.prefix), WINEDEBUG='-all',
                    WINEDLLOVERRIDES='mscoree,mshtml=', WINEARCH='win64')
    subprocess.run(['wine', 'cmd', '/c', 'exit'], env=wine_env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    # wine's server stays up between runs, as Windows itself would.
    wine_times, linux_times = [], []
    for _ in range(args.runs):
        data = tempfile.mkdtemp(prefix='veltrix-bench-')
        try:
            env = dict(wine_env, VELTRIX_DATA_DIR='Z:' + data.replace('/', '\\'))
            wine_times.append(first_frame(['wine', os.path.join(args.stage, 'veltrix.exe'), '--smoke-test'], env))
            env = dict(os.environ, VELTRIX_DATA_DIR=data, VELTRIX_TOKEN_STORE='memory')
            linux_times.append(first_frame([args.linux_host, '--smoke-test'], env))
        finally:
            shutil.rmtree(data, ignore_errors=True)
    wine_median = statistics.median(wine_times)
    linux_median = statistics.median(linux_times)
    print('first frame, wine:  %.0f ms (median of %d: %s)' % (wine_median * 1000, args.runs,
                                                             ', '.join('%.0f' % (t * 1000) for t in wine_times)))
    print('first frame, Linux: %.0f ms (median of %d: %s)' % (linux_median * 1000, args.runs,
                                                             ', '.join('%.0f' % (t * 1000) for t in linux_times)))
    print('ratio wine / Linux: %.1f' % (wine_median / linux_median))


if __name__ == '__main__':
    main()
