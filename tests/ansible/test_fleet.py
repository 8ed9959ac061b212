#!/usr/bin/python3
# Many sites commissioned by one playbook, over real SSH, with the collection built and
# installed as a release does. Two sites run sshd and have three devices fresh from the
# factory at 192.168.0.1 (korvex-sim); a third site's SSH is down. The playbook runs three
# times: with --check --diff (the devices receive nothing but searches), for real (every
# device at its planned address, as a new search shows), and again (nothing changes).
#
#   test_fleet.py   (through run-isolated.sh; KORVEX_CLI, KORVEX_SIM, KORVEX_SOURCE_DIR)

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvxlan  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MACS = ['02-4B-56-00-00-0%d' % n for n in (1, 2, 3)]
SEARCH = 'code 107 '


def plan_for(site):
    # Site 1 gets 192.168.0.101-103, site 2 192.168.0.201-203.
    return [dict(mac=mac, ip='192.168.0.%d' % (site * 100 + n), mask='255.255.255.0',
                 gateway='192.168.0.254') for n, mac in enumerate(MACS, 1)]


def yaml_of(value):
    # JSON is YAML: no YAML library needed to write host_vars.
    return json.dumps(value, indent=2) + '\n'


class Fleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lan = kvxlan.Lan(os.environ['KORVEX_SIM'])
        try:
            cls.build()
        except BaseException:
            cls.lan.close()
            raise

    @classmethod
    def build(cls):
        lan = cls.lan
        lan.make_keys()
        cls.sims = {}
        addresses = {}
        for n in (1, 2, 3):
            site, manager, devices = lan.add_site()
            addresses['site%d' % n] = manager
            if n == 3:
                continue  # its SSH is down: no sshd, so the connection is refused
            lan.start_sshd(site, manager, 'sshd%d' % n)
            cls.sims['site%d' % n] = lan.start_sim(
                devices, ['192.168.0.1/24'],
                ['--count', '3', '--first-ip', '192.168.0.1', '--same-ip'], 'sim%d' % n)

        collections = kvxlan.install_collection(os.environ['KORVEX_SOURCE_DIR'] + '/ansible',
                                                lan.path('galaxy'))
        os.makedirs(lan.path('inventory', 'host_vars'))
        with open(lan.path('inventory', 'hosts.yml'), 'w') as f:
            f.write(yaml_of({'sites': {
                'hosts': dict((name, {'ansible_host': address})
                              for name, address in addresses.items()),
                'vars': {'ansible_user': 'root', 'korvex_card': kvxlan.CARD,
                         # korvex from the build tree, on the sites' common file system
                         'korvex_executable': os.environ['KORVEX_CLI']}}}))
        for n in (1, 2, 3):
            with open(lan.path('inventory', 'host_vars', 'site%d.yml' % n), 'w') as f:
                f.write(yaml_of({'korvex_plan': plan_for(n)}))
        known_hosts = lan.known_hosts(addresses.values())
        with open(lan.path('ansible.cfg'), 'w') as f:
            f.write('\n'.join([
                '[defaults]',
                'inventory = ' + lan.path('inventory'),
                'collections_path = ' + collections,
                'interpreter_python = /usr/bin/python3',
                'remote_tmp = ' + lan.path('remote'),
                'local_tmp = ' + lan.path('local'),
                'private_key_file = ' + lan.path('client_key'),
                'callback_plugins = ' + os.path.join(HERE, 'callback_plugins'),
                'callbacks_enabled = kvx_record',
                'retry_files_enabled = False',
                'timeout = 10',
                '[ssh_connection]',
                'pipelining = True',
                # No control master outlives the test.
                'ssh_args = -o ControlMaster=no -o BatchMode=yes -o IdentitiesOnly=yes '
                '-o StrictHostKeyChecking=yes -o UserKnownHostsFile=' + known_hosts,
                '']))

    @classmethod
    def tearDownClass(cls):
        unclean = cls.lan.close()
        if unclean:
            raise AssertionError('not ended cleanly by SIGTERM: %s' % unclean)

    def playbook(self, *options):
        record = self.lan.path('record.json')
        # A run that ends before it writes its record must not be read as the run before.
        if os.path.exists(record):
            os.remove(record)
        env = dict(os.environ, ANSIBLE_CONFIG=self.lan.path('ansible.cfg'),
                   ANSIBLE_HOME=self.lan.path('home'), KVX_RECORD=record)
        env.pop('KORVEX_PASSWORD', None)
        run = subprocess.run(['ansible-playbook', os.path.join(HERE, 'fleet.yml')] + list(options),
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             timeout=90)
        # 4: some host was unreachable (site3), and none failed.
        self.assertEqual(run.returncode, 4, run.stdout[-3000:] + run.stderr[-3000:])
        with open(record) as f:
            report = json.load(f)
        return report['stats'], report['tasks']

    def check_stats(self, stats, changed):
        for site in ('site1', 'site2'):
            self.assertEqual((stats[site]['changed'], stats[site]['failures'],
                              stats[site]['unreachable']), (changed, 0, 0), site)
        self.assertEqual(stats['site3']['unreachable'], 1)
        self.assertEqual(stats['site3']['ok'], 0)

    def check_found(self, tasks, task, where):
        for n, site in ((1, 'site1'), (2, 'site2')):
            found = dict((d['mac'], (d['ip'], d['mask'], d['gateway']))
                         for d in tasks[task][site]['devices'])
            self.assertEqual(found, dict((row['mac'], where(n, row)) for row in plan_for(n)),
                             site)

    def test_fleet(self):
        def factory(n, row):
            return ('192.168.0.1', '255.255.255.0', '0.0.0.0')

        def planned(n, row):
            return (row['ip'], row['mask'], row['gateway'])

        # The preview: every task in check mode. The devices stay where they are, and
        # receive nothing but searches.
        stats, tasks = self.playbook('--check', '--diff')
        self.check_stats(stats, changed=2)
        self.check_found(tasks, 'Search again', factory)
        for site in ('site1', 'site2'):
            preview = tasks['Apply the plan'][site]
            self.assertEqual([r['result'] for r in preview['rows']], ['would_change'] * 3)
            self.assertIn('ip 192.168.0.1 mask', preview['diff']['before'])
            got = kvxlan.received(self.sims[site].text())
            self.assertTrue(got, site + ': no search arrived')
            self.assertEqual(set(got), {SEARCH}, site)

        # For real: the preview inside the playbook still sends nothing, the plan moves all
        # three devices, and a new search finds each at its planned address.
        stats, tasks = self.playbook()
        self.check_stats(stats, changed=2)
        for n, site in ((1, 'site1'), (2, 'site2')):
            preview = tasks['Preview the plan'][site]
            self.assertEqual([(r['mac'], r['result'], r['before'], r['after'])
                              for r in preview['rows']],
                             [(row['mac'], 'would_change',
                               dict(ip='192.168.0.1', mask='255.255.255.0', gateway='0.0.0.0'),
                               dict(ip=row['ip'], mask=row['mask'], gateway=row['gateway']))
                              for row in plan_for(n)])
            self.assertIn('%s ip %s mask' % (MACS[0], plan_for(n)[0]['ip']),
                          preview['diff']['after'])
            applied = tasks['Apply the plan'][site]
            self.assertTrue(applied['changed'])
            self.assertEqual([(r['result'], r['changed']) for r in applied['rows']],
                             [('changed', True)] * 3)
        self.check_found(tasks, 'Search again', planned)

        # Again: everything is in place, nothing changes on either site.
        stats, tasks = self.playbook()
        self.check_stats(stats, changed=0)
        for site in ('site1', 'site2'):
            self.assertEqual([r['result'] for r in tasks['Apply the plan'][site]['rows']],
                             ['unchanged'] * 3)
        self.check_found(tasks, 'Find the devices on the site\'s segment', planned)


if __name__ == '__main__':
    unittest.main(verbosity=2)
