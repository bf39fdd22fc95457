#!/usr/bin/env python3
"""The reference's service code, run against the stub: docs/package-reference.md gives a
publisher the Python that reads the stub's request and checks its signature. Here that code
serves on a loopback port; a package whose entry asks to be blocked is installed unattended. The
install must end with 3 (blocked), which it does only when the code read the request, found the
signature good and the answer was understood; the entries it decoded must be the package's.
A request with the signature spoilt must be refused by the same code.

Usage: service_doc_test.py <page.md> <sfxpack> <stub> <work-folder> <seed> <step> <modulus> <offset>
"""
import http.server
import os
import shutil
import subprocess
import sys
import threading
import types

page, sfxpack, stub, work = sys.argv[1:5]
seed, step, modulus, offset = (int(value, 0) for value in sys.argv[5:9])
here = os.path.dirname(os.path.abspath(__file__))

code = subprocess.run([sys.executable, os.path.join(here, '../../scripts/doc_block.py'), page, 'service'],
                      check=True, capture_output=True, text=True).stdout
service = types.ModuleType('service')
exec(compile(code, page + ': service', 'exec'), service.__dict__)
key = service.sign_key(seed, step, modulus, offset)

failures = []
def expect(name, condition, detail=''):
    print(('ok      ' if condition else 'FAILED  ') + name + ('' if condition else ': ' + detail))
    if not condition:
        failures.append(name)

received = []
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        entries = service.read_request(body, key)
        received.append((body, entries))
        if entries is None:
            answer = b'<r><errcode>1</errcode><errmsg>bad signature</errmsg></r>'
        elif entries.get('x_block') == '1':
            answer = b'<r><errcode>0</errcode><package_blocked>1</package_blocked></r>'
        else:
            answer = b'<r><errcode>0</errcode></r>'
        self.send_response(200)
        self.send_header('Content-Type', 'text/xml')
        self.send_header('Content-Length', str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
port = server.server_address[1]

shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(work, 'payload'))
with open(os.path.join(work, 'payload', 'readme.txt'), 'w') as f:
    f.write('hello\n')
package = os.path.join(work, 'blocked.run')
name = 'Tööl 2 & Co'
subprocess.run([sfxpack, 'build', '-o', package, '--stub', stub, '--payload', os.path.join(work, 'payload'),
                '--set', 'program_name=' + name, '--set', 'language=en', '--set', 'x_block=1',
                '--set', 'alt_api_base_url=localhost:%d' % port, '--quiet'], check=True)
environment = {k: v for k, v in os.environ.items() if k.lower() not in ('http_proxy', 'no_proxy', 'all_proxy')}
run = subprocess.run([package, '--silent', '--dir', os.path.join(work, 'installed')],
                     env=environment, capture_output=True, text=True, timeout=120)
expect('the stub asked the service once', len(received) == 1, str(len(received)))
entries = received[0][1] if received else None
expect('the reference\'s code finds the signature good', entries is not None,
       received[0][0].decode('ascii', 'replace') if received else '')
expect('the package is blocked, as the answer says (exit code 3)', run.returncode == 3,
       '%d: %s' % (run.returncode, run.stderr))
if entries:
    expect('the entries are the package\'s, decoded', entries.get('program_name') == name and
           entries.get('m') == 'arcopen2' and entries.get('x_block') == '1', repr(entries))
    spoilt = received[0][0].replace(b'x_block=1', b'x_block=0')
    expect('a changed request fails the signature', service.read_request(spoilt, key) is None)
server.shutdown()
print('%d failed' % len(failures))
sys.exit(1 if failures else 0)
