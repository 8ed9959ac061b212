# Sites for the Ansible tests, built inside the namespace that run-isolated.sh gave the test.
#
# The test process is the controller. Each site is a network namespace with a management
# link to the controller (10.99.N.2, the controller at 10.99.N.1) and a card on a device
# segment of its own (192.168.0.10/24, a bridge), where korvex-sim plays the devices from a
# third namespace. Every site has the same device addresses, as plants built from one
# drawing do; the segments never meet. Nothing here can reach the machine's own network.
#
# Every process started here gets SIGTERM when the test process dies, however it dies, and
# close() stops them and removes what was made.

import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

CARD = '192.168.0.10'
PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def run(*argv, **kwargs):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, **kwargs).stdout


def isolated():
    """True inside the private namespace of run-isolated.sh."""
    with open('/proc/self/mounts') as f:
        return 'kvx-netns /run/netns' in f.read()


def received(log):
    """What a korvex-sim --verbose log says its devices received: 'code N ' per request."""
    return re.findall(r'^korvex-sim: <- \S+ to \S+: (code \d+ )', log, re.M)


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError('timed out waiting for ' + what)
        time.sleep(0.05)


class Process:
    """A program started in a namespace, its standard error kept in a log file."""

    def __init__(self, namespace, argv, log):
        self.log = log
        with open(log, 'wb') as err:
            self.popen = subprocess.Popen(['ip', 'netns', 'exec', namespace] + argv,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=err, preexec_fn=_die_with_parent)

    def stop(self):
        """SIGTERM, then SIGKILL after five seconds; returns the exit status."""
        if self.popen.poll() is None:
            self.popen.terminate()
            try:
                self.popen.wait(5)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()
        if self.popen.stdout:
            self.popen.stdout.close()
        return self.popen.returncode

    def text(self):
        with open(self.log, errors='replace') as f:
            return f.read()


class Lan:
    def __init__(self, korvex_sim):
        if not isolated():
            raise RuntimeError('run this test through tests/netns/run-isolated.sh')
        self.korvex_sim = korvex_sim
        self.tmp = tempfile.mkdtemp(prefix='kvx-ansible-')
        os.chmod(self.tmp, 0o700)
        self.processes = []
        self.namespaces = []
        self.made_privsep_dir = False
        self.sites = 0

    def close(self):
        """Stops every process started here and removes the namespaces and files. Returns
        the processes that did not end cleanly on SIGTERM."""
        unclean = []
        for process in reversed(self.processes):
            code = process.stop()
            if code not in (0, -signal.SIGTERM, 255):
                unclean.append((process.log, code))
        self.processes = []
        for namespace in self.namespaces:
            subprocess.run(['ip', 'netns', 'delete', namespace], stderr=subprocess.DEVNULL)
        self.namespaces = []
        if self.made_privsep_dir:
            shutil.rmtree('/run/sshd', ignore_errors=True)
        if os.environ.get('KVX_KEEP_TMP'):
            print('kept', self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)
        return unclean

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def start(self, namespace, argv, name):
        process = Process(namespace, argv, self.path(name + '.log'))
        self.processes.append(process)
        return process

    def _namespace(self, name):
        run('ip', 'netns', 'add', name)
        self.namespaces.append(name)
        run('ip', '-n', name, 'link', 'set', 'lo', 'up')
        return name

    def add_site(self):
        """A site: its namespace, reachable from the controller at 10.99.N.2, with a card at
        192.168.0.10 on a device segment of its own. Returns (namespace, management address,
        device namespace)."""
        self.sites += 1
        n = self.sites
        site = self._namespace('kvxsite%d' % n)
        devices = self._namespace('kvxseg%d' % n)
        manager = '10.99.%d.2' % n
        run('ip', 'link', 'add', 'kvxm%d' % n, 'type', 'veth', 'peer', 'name', 'mgmt0',
            'netns', site)
        run('ip', 'addr', 'add', '10.99.%d.1/24' % n, 'dev', 'kvxm%d' % n)
        run('ip', 'link', 'set', 'kvxm%d' % n, 'up')
        run('ip', '-n', site, 'addr', 'add', manager + '/24', 'dev', 'mgmt0')
        run('ip', '-n', site, 'link', 'set', 'mgmt0', 'up')
        run('ip', '-n', site, 'link', 'add', 'card0', 'type', 'bridge')
        run('ip', '-n', site, 'addr', 'add', CARD + '/24', 'dev', 'card0')
        run('ip', '-n', site, 'link', 'set', 'card0', 'up')
        run('ip', '-n', site, 'link', 'add', 'dev0', 'type', 'veth', 'peer', 'name', 'eth0',
            'netns', devices)
        run('ip', '-n', site, 'link', 'set', 'dev0', 'master', 'card0')
        run('ip', '-n', site, 'link', 'set', 'dev0', 'up')
        run('ip', '-n', devices, 'link', 'set', 'eth0', 'up')
        return site, manager, devices

    def add_card(self):
        """A card at 192.168.0.10 in the test's own namespace, on a device segment; returns
        the device namespace."""
        devices = self._namespace('kvxseg0')
        run('ip', 'link', 'add', 'kvxcard0', 'type', 'bridge')
        run('ip', 'addr', 'add', CARD + '/24', 'dev', 'kvxcard0')
        run('ip', 'link', 'set', 'kvxcard0', 'up')
        run('ip', 'link', 'add', 'kvxdev0', 'type', 'veth', 'peer', 'name', 'eth0',
            'netns', devices)
        run('ip', 'link', 'set', 'kvxdev0', 'master', 'kvxcard0')
        run('ip', 'link', 'set', 'kvxdev0', 'up')
        run('ip', '-n', devices, 'link', 'set', 'eth0', 'up')
        return devices

    def start_sim(self, devices, addresses, arguments, name):
        """korvex-sim in a device namespace, with ADDRESSES (CIDR) on its link, --verbose, its
        log in NAME.log; returns once it is ready."""
        for address in addresses:
            run('ip', '-n', devices, 'addr', 'add', address, 'dev', 'eth0')
        process = self.start(devices, [self.korvex_sim, '--verbose'] + arguments, name)
        ready = b''
        deadline = time.monotonic() + 10
        while b'korvex-sim: ready\n' not in ready:
            if process.popen.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError('korvex-sim did not start: ' + process.text())
            ready += os.read(process.popen.stdout.fileno(), 4096)
        return process

    def make_keys(self):
        """A client key for the controller and a host key for the sites' sshd."""
        for key in ('client_key', 'host_key'):
            run('ssh-keygen', '-q', '-t', 'ed25519', '-N', '', '-C', 'kvx-test',
                '-f', self.path(key))
        shutil.copy(self.path('client_key.pub'), self.path('authorized_keys'))

    def start_sshd(self, site, address, name):
        """sshd in the site's namespace, listening on its management address only; returns
        once it accepts connections."""
        if not os.path.isdir('/run/sshd'):
            # sshd's privilege separation folder, made at boot where the service runs.
            os.makedirs('/run/sshd', mode=0o755)
            self.made_privsep_dir = True
        config = self.path(name + '_config')
        with open(config, 'w') as f:
            f.write('\n'.join([
                'ListenAddress %s:22' % address,
                'HostKey ' + self.path('host_key'),
                'PidFile ' + self.path(name + '.pid'),
                'AuthorizedKeysFile ' + self.path('authorized_keys'),
                'PermitRootLogin prohibit-password',
                'PasswordAuthentication no',
                'KbdInteractiveAuthentication no',
                'UsePAM no',
                'StrictModes no',
                'Subsystem sftp /usr/lib/openssh/sftp-server',
                '']))
        process = self.start(site, ['/usr/sbin/sshd', '-D', '-e', '-f', config], name)

        def accepting():
            if process.popen.poll() is not None:
                raise RuntimeError('sshd ended: ' + process.text())
            try:
                socket.create_connection((address, 22), timeout=1).close()
                return True
            except OSError:
                return False

        wait_until(accepting, 10, 'sshd on ' + address)
        return process

    def known_hosts(self, addresses):
        with open(self.path('host_key.pub')) as f:
            key = ' '.join(f.read().split()[:2])
        with open(self.path('known_hosts'), 'w') as f:
            for address in addresses:
                f.write('%s %s\n' % (address, key))
        return self.path('known_hosts')


def install_collection(source, where):
    """Builds the collection tarball from SOURCE as a release does, and installs it under
    WHERE; returns the collections path to give Ansible."""
    os.makedirs(where, exist_ok=True)
    env = dict(os.environ, ANSIBLE_HOME=os.path.join(where, 'home'))
    out = run('ansible-galaxy', 'collection', 'build', source, '--output-path', where,
              '--force', env=env)
    tarball = [w for w in out.split() if w.endswith('.tar.gz')][-1]
    collections = os.path.join(where, 'collections')
    run('ansible-galaxy', 'collection', 'install', '--offline', '-p', collections, tarball,
        env=env)
    return collections
