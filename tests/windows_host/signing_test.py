#!/usr/bin/env python3
"""Signs the cross-built Windows files the way the build does, with a
code-signing certificate made here, and verifies every signature.

    signing_test.py --stage STAGE --installer INSTALLER_SOURCE_DIR --release VERSION

STAGE is the staged installation (veltrix.exe, the DLLs, data/app.so); it is
copied, never signed in place. INSTALLER_SOURCE_DIR holds veltrix.nsi,
write_file_lists.cmake and sign_files.cmake. Exit code 77 means a tool is missing (skipped).
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

PASSWORD = 'pfx-password-7c1e'


def run(command, env=None, check=True):
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check and done.returncode != 0:
        raise SystemExit('FAILED: %s\n%s' % (' '.join(command), done.stdout))
    return done


def make_certificate(folder):
    key, cert, pfx = (os.path.join(folder, name) for name in ('key.pem', 'cert.pem', 'sign.pfx'))
    run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
         '-subj', '/CN=Veltrix Test Signing', '-addext', 'extendedKeyUsage=codeSigning',
         '-addext', 'keyUsage=digitalSignature'])
    run(['openssl', 'pkcs12', '-export', '-inkey', key, '-in', cert, '-out', pfx, '-passout', 'pass:' + PASSWORD])
    return cert, pfx


def verified(path, cert):
    done = run(['osslsigncode', 'verify', '-CAfile', cert, '-in', path], check=False)
    return done.returncode == 0 and 'Signature verification: ok' in done.stdout


def pe_files(stage):
    found = glob.glob(os.path.join(stage, '**', '*.exe'), recursive=True)
    found += glob.glob(os.path.join(stage, '**', '*.dll'), recursive=True)
    found.append(os.path.join(stage, 'data', 'app.so'))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser()
    for name in ('stage', 'installer', 'release'):
        parser.add_argument('--' + name, required=True)
    args = parser.parse_args()
    sources = os.path.abspath(args.installer)
    sign = os.path.join(sources, 'sign_files.cmake')
    for tool in ('openssl', 'osslsigncode', 'makensis', 'cmake'):
        if not shutil.which(tool):
            print('SKIP: %s is not installed' % tool)
            return 77

    failures = []
    with tempfile.TemporaryDirectory() as folder:
        cert, pfx = make_certificate(folder)
        stage = os.path.join(folder, 'stage')
        shutil.copytree(args.stage, stage)
        secret_dir = os.path.join(folder, 'tmp')
        os.mkdir(secret_dir)
        env = dict(os.environ, VELTRIX_SIGN_PFX=pfx, VELTRIX_SIGN_PASSWORD=PASSWORD, TMPDIR=secret_dir)
        env.pop('VELTRIX_SIGN_TIMESTAMP', None)

        # The build's two steps: the staged files, then the installer with its uninstaller.
        staged = run(['cmake', '-DDIR=' + stage, '-P', sign], env=env)
        lists = os.path.join(folder, 'lists')
        os.mkdir(lists)
        run(['cmake', '-DSTAGE_DIR=' + stage, '-DLISTS_DIR=' + lists, '-P',
             os.path.join(sources, 'write_file_lists.cmake')])
        setup = os.path.join(folder, 'Veltrix-Setup.exe')
        packed = run(['makensis', '-V2', '-DSTAGE_DIR=' + stage, '-DLISTS_DIR=' + lists, '-DOUT_FILE=' + setup,
                      '-DPRODUCT_VERSION=' + args.release, '-DCMAKE=' + shutil.which('cmake'),
                      '-DSIGN_SCRIPT=' + sign, os.path.join(sources, 'veltrix.nsi')], env=env)

        for path in pe_files(stage) + [setup]:
            if not verified(path, cert):
                failures.append('not signed: ' + os.path.relpath(path, folder))
        # makensis hands the uninstaller to the script before packing it: one
        # "Signed" line for it, one for the installer.
        if packed.stdout.count('-- Signed ') != 2:
            failures.append('the installer and its uninstaller were not both signed:\n' + packed.stdout)
        for output in (staged.stdout, packed.stdout):
            if PASSWORD in output:
                failures.append('the password was printed')
        if os.listdir(secret_dir):
            failures.append('a password file was left behind: %s' % os.listdir(secret_dir))

        # A wrong password stops the build with a sentence and leaves the file as it was.
        target = os.path.join(folder, 'unsigned.exe')
        shutil.copy(os.path.join(args.stage, 'veltrix.exe'), target)
        before = open(target, 'rb').read()
        wrong = run(['cmake', '-DFILES=' + target, '-P', sign],
                    env=dict(env, VELTRIX_SIGN_PASSWORD='not-the-password'), check=False)
        if wrong.returncode == 0 or 'could not be signed' not in wrong.stdout:
            failures.append('a wrong password was not reported:\n' + wrong.stdout)
        if open(target, 'rb').read() != before:
            failures.append('a failed signing changed the file')
        if os.listdir(secret_dir):
            failures.append('a password file was left behind after a failure')

        # Without a certificate nothing is touched.
        plain = dict(os.environ)
        plain.pop('VELTRIX_SIGN_PFX', None)
        run(['cmake', '-DFILES=' + target, '-P', sign], env=plain)
        if open(target, 'rb').read() != before:
            failures.append('a build without a certificate changed the file')

    for failure in failures:
        print('FAIL: ' + failure)
    if not failures:
        print('ok: every staged file, the installer and its uninstaller signed and verified')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
