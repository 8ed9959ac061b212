#!/usr/bin/python3
# The collection's modules, each run with `ansible` against localhost on a private test LAN
# with korvex and korvex-sim: a table of arguments and what each must give (the task's
# result, and what the devices receive meanwhile), ansible-doc for every module, and what
# the modules make of rows as an older korvex printed them.
#
#   test_modules.py   (through run-isolated.sh; KORVEX_CLI, KORVEX_SIM, KORVEX_SOURCE_DIR)

import importlib.util
import json
import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvxlan  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CARD = kvxlan.CARD
EMPTY_CARD = '192.168.1.10'  # a card on a segment of its own, with no device
MASK = '255.255.255.0'
FIRST = '00-1A-2B-3C-4D-01'   # at 192.168.0.1
SECOND = '00-1A-2B-3C-4D-02'  # at 192.168.0.2
NOBODY = '00-1A-2B-3C-4D-99'
PASSWORD = 'Secret42x'

SEARCH = 'code 107 '
MOVE = 'code 108 '
POLL = 'code 102 '
DOWNLOAD = 'code 97 '


def settings(ip, gateway='192.168.0.254'):
    return dict(ip=ip, mask=MASK, gateway=gateway)


# name, module, arguments (card and executable added unless given), ansible options, and
# what must come of it: failed, a text in msg, changed, values in the result, and which
# requests the devices receive (sent: exactly these; sent_within: (allowed, needed)).
CASES = [
    ('a module needs its card', 'discover', dict(card=None), [],
     dict(failed=True, msg='missing required arguments: card', sent=set())),
    ('a missing korvex path', 'discover', dict(executable='/nonexistent/korvex'), [],
     dict(failed=True, msg='/nonexistent/korvex is not an executable file', sent=set())),
    ('a korvex not on PATH', 'discover', dict(executable='korvex-not-installed'), [],
     dict(failed=True, msg='korvex-not-installed', sent=set())),
    ('a card no interface carries', 'discover', dict(card='10.9.9.9'), [],
     dict(failed=True, msg='10.9.9.9', values=dict(rc=2), sent=set())),
    ('discover lists the devices', 'discover', {}, [],
     dict(changed=False, sent={SEARCH},
          devices={FIRST: settings('192.168.0.1'), SECOND: settings('192.168.0.2')})),
    ('a segment without devices is no failure', 'discover', dict(card=EMPTY_CARD), [],
     dict(changed=False, values=dict(devices=[]),
          warning='no device answered the search on ' + EMPTY_CARD)),
    ('discover runs in check mode', 'discover', {}, ['--check'],
     dict(changed=False, sent={SEARCH},
          devices={FIRST: settings('192.168.0.1'), SECOND: settings('192.168.0.2')})),

    ('plan takes src or rows, not both', 'plan',
     dict(src='/nonexistent.csv', rows=[dict(mac=FIRST, **settings('192.168.0.11'))]), [],
     dict(failed=True, msg='mutually exclusive: src|rows', sent=set())),
    ('plan needs src or rows', 'plan', {}, [],
     dict(failed=True, msg='one of the following is required: src, rows', sent=set())),
    ('a row needs all four values', 'plan',
     dict(rows=[dict(mac=FIRST, ip='192.168.0.11', gateway='0.0.0.0')]), [],
     dict(failed=True, msg='missing required arguments: mask found in rows', sent=set())),
    ('rounds are one or more', 'plan',
     dict(rows=[dict(mac=FIRST, **settings('192.168.0.11'))], rounds=0), [],
     dict(failed=True, msg='rounds must be 1 or more', sent=set())),
    ('a bad row is named by its place in rows', 'plan',
     dict(rows=[dict(mac=FIRST, **settings('192.168.0.11')),
                dict(mac='00-1A-2B', **settings('192.168.0.12'))]), [],
     dict(failed=True, msg='rows[1]: MAC "00-1A-2B"', values=dict(rc=2), sent=set())),
    ('a plan file in check mode', 'plan', dict(src='@plan.csv', rounds=2), ['--check', '--diff'],
     dict(changed=True, sent={SEARCH},
          rows=[(FIRST, 'would_change', settings('192.168.0.1'), settings('192.168.0.11')),
                (SECOND, 'unchanged', settings('192.168.0.2'), settings('192.168.0.2'))],
          diff_after='%s ip 192.168.0.11 mask' % FIRST)),
    ('a device not found fails the task, rows kept', 'plan',
     dict(rows=[dict(mac=NOBODY, **settings('192.168.0.11')),
                dict(mac=SECOND, **settings('192.168.0.2'))]), ['--check'],
     dict(failed=True, msg='%s: not_found' % NOBODY, sent={SEARCH},
          rows=[(NOBODY, 'not_found', None, settings('192.168.0.11')),
                (SECOND, 'unchanged', settings('192.168.0.2'), settings('192.168.0.2'))])),

    ('address in check mode sends only the search', 'address',
     dict(mac=SECOND, **settings('192.168.0.3')), ['--check', '--diff'],
     dict(changed=True, sent={SEARCH},
          values=dict(result='would_change', before=settings('192.168.0.2'),
                      after=settings('192.168.0.3')),
          diff_after='%s ip 192.168.0.3 mask' % SECOND)),
    ('an address held by another device', 'address',
     dict(mac=SECOND, **settings('192.168.0.1')), [],
     dict(failed=True, msg='%s: address_taken' % SECOND, sent={SEARCH},
          values=dict(result='address_taken', before=settings('192.168.0.2')))),
    ('address moves the device', 'address',
     dict(mac=SECOND, mac_form='lower-colons', **settings('192.168.0.3')), [],
     dict(changed=True, sent={SEARCH, MOVE},
          values=dict(result='changed', before=settings('192.168.0.2'),
                      after=settings('192.168.0.3')))),
    ('and again changes nothing', 'address',
     dict(mac=SECOND, **settings('192.168.0.3')), [],
     dict(changed=False, sent={SEARCH}, values=dict(result='unchanged'))),

    ('settings read with the password kept secret', 'settings',
     dict(address='192.168.0.1', password=PASSWORD, executable='@wrapper'), ['--check'],
     # korvex may search first, to refuse an address that several devices answer from.
     dict(changed=False, sent_within=({SEARCH, POLL, DOWNLOAD}, {DOWNLOAD}), password_handed=True,
          values=dict(settings=dict(mac=FIRST, **settings('192.168.0.1')), firmware='12.23'))),
    ('settings of a device that does not answer', 'settings',
     dict(address='192.168.0.77'), [],
     dict(failed=True, msg='192.168.0.77', values=dict(rc=3))),
]


class Modules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lan = kvxlan.Lan(os.environ['KORVEX_SIM'])
        try:
            devices = cls.lan.add_card()
            for step in (['link', 'add', 'kvxcard1', 'type', 'bridge'],
                         ['addr', 'add', EMPTY_CARD + '/24', 'dev', 'kvxcard1'],
                         ['link', 'set', 'kvxcard1', 'up']):
                kvxlan.run('ip', *step)
            cls.sim = cls.lan.start_sim(
                devices, ['192.168.0.1/24', '192.168.0.2/24'],
                ['--firmware', '12.23',
                 '--device', FIRST + ',192.168.0.1,255.255.255.0,192.168.0.254',
                 '--device', SECOND + ',192.168.0.2,255.255.255.0,192.168.0.254'], 'sim')
            cls.collections = kvxlan.install_collection(
                os.environ['KORVEX_SOURCE_DIR'] + '/ansible', cls.lan.path('galaxy'))
            with open(cls.lan.path('plan.csv'), 'w') as f:
                f.write('# two devices\nmac,ip,mask,gateway\n'
                        '%s,192.168.0.11,%s,192.168.0.254\n' % (FIRST.lower(), MASK) +
                        '%s,192.168.0.2,%s,192.168.0.254\n' % (SECOND, MASK))
            # korvex behind a script that notes its command lines and whether the password
            # came through the environment.
            cls.argv_log = cls.lan.path('argv.log')
            with open(cls.lan.path('wrapper'), 'w') as f:
                f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> %s\n'
                        '[ -n "${KORVEX_PASSWORD:-}" ] && echo "password in environment: '
                        '$KORVEX_PASSWORD" >> %s\nexec %s "$@"\n'
                        % (cls.argv_log, cls.argv_log, os.environ['KORVEX_CLI']))
            os.chmod(cls.lan.path('wrapper'), stat.S_IRWXU)
        except BaseException:
            cls.lan.close()
            raise

    @classmethod
    def tearDownClass(cls):
        unclean = cls.lan.close()
        if unclean:
            raise AssertionError('not ended cleanly by SIGTERM: %s' % unclean)

    def environment(self):
        env = dict(os.environ, ANSIBLE_HOME=self.lan.path('home'),
                   ANSIBLE_COLLECTIONS_PATH=self.collections,
                   ANSIBLE_LOCAL_TEMP=self.lan.path('local'),
                   ANSIBLE_REMOTE_TEMP=self.lan.path('remote'),
                   ANSIBLE_PYTHON_INTERPRETER='/usr/bin/python3',
                   ANSIBLE_CALLBACK_PLUGINS=os.path.join(HERE, 'callback_plugins'),
                   ANSIBLE_CALLBACKS_ENABLED='kvx_record', ANSIBLE_LOAD_CALLBACK_PLUGINS='1',
                   KVX_RECORD=self.lan.path('record.json'))
        env.pop('KORVEX_PASSWORD', None)
        return env

    def ansible(self, module, arguments, options):
        # A run that ends before it writes its record must not be read as the case before.
        if os.path.exists(self.lan.path('record.json')):
            os.remove(self.lan.path('record.json'))
        run = subprocess.run(
            ['ansible', 'localhost', '-i', 'localhost,', '-c', 'local',
             '-m', 'korvex.devices.' + module, '-a', json.dumps(arguments)] + options,
            env=self.environment(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True, timeout=60)
        with open(self.lan.path('record.json')) as f:
            record = json.load(f)
        (result,) = [hosts['localhost'] for hosts in record['tasks'].values()]
        return result, run.stdout

    def arguments_of(self, given):
        arguments = dict(card=CARD, executable=os.environ['KORVEX_CLI'])
        arguments.update(given)
        if arguments['card'] is None:
            del arguments['card']
        if arguments.pop('mac_form', None):
            arguments['mac'] = arguments['mac'].lower().replace('-', ':')
        for key, value in list(arguments.items()):
            if isinstance(value, str) and value.startswith('@'):
                arguments[key] = self.lan.path(value[1:])
        return arguments

    def test_arguments(self):
        for name, module, given, options, expect in CASES:
            with self.subTest(name):
                before = len(kvxlan.received(self.sim.text()))
                result, output = self.ansible(module, self.arguments_of(given), options)
                failed = result['kvx_status'] == 'failed'
                self.assertEqual(failed, expect.get('failed', False), result)
                if 'msg' in expect:
                    self.assertIn(expect['msg'], result['msg'])
                if 'changed' in expect:
                    self.assertEqual(result['changed'], expect['changed'])
                for key, value in expect.get('values', {}).items():
                    self.assertEqual(result.get(key), value, key)
                if 'devices' in expect:
                    self.assertEqual(
                        dict((d['mac'], dict((k, d[k]) for k in ('ip', 'mask', 'gateway')))
                             for d in result['devices']), expect['devices'])
                if 'rows' in expect:
                    self.assertEqual([(r['mac'], r['result'], r['before'], r['after'])
                                      for r in result['rows']], expect['rows'])
                if 'warning' in expect:
                    self.assertIn(expect['warning'], result.get('warnings', []))
                if 'diff_after' in expect:
                    self.assertIn(expect['diff_after'], result['diff']['after'])
                if expect.get('sent') is not None:
                    # The devices answer before korvex ends, so their log holds every request.
                    got = kvxlan.received(self.sim.text())[before:]
                    self.assertEqual(set(got), expect['sent'])
                if 'sent_within' in expect:
                    allowed, needed = expect['sent_within']
                    got = set(kvxlan.received(self.sim.text())[before:])
                    self.assertTrue(needed <= got <= allowed, got)
                if expect.get('password_handed'):
                    with open(self.argv_log) as f:
                        lines = f.read().splitlines()
                    self.assertIn('password in environment: ' + PASSWORD, lines)
                    self.assertFalse([line for line in lines
                                      if PASSWORD in line and 'environment' not in line])
                    self.assertNotIn(PASSWORD, output)
                    self.assertNotIn(PASSWORD, json.dumps(result))

    def test_doc(self):
        for module in ('discover', 'address', 'plan', 'settings'):
            with self.subTest(module):
                run = subprocess.run(['ansible-doc', 'korvex.devices.' + module],
                                     env=self.environment(), stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, timeout=60)
                self.assertEqual(run.returncode, 0, run.stdout)
                for part in ('OPTIONS', '= card', 'EXAMPLES', 'RETURN VALUES'):
                    self.assertIn(part, run.stdout)
                self.assertNotIn('WARNING', run.stdout)


def module_utils():
    path = os.path.join(os.environ['KORVEX_SOURCE_DIR'], 'ansible', 'plugins', 'module_utils',
                        'korvex.py')
    spec = importlib.util.spec_from_file_location('korvex_module_utils', path)
    utils = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(utils)
    return utils


class Rows(unittest.TestCase):
    """What the modules make of korvex's rows, as a current korvex and an older one (results
    in words, no before) print them; and the check an older korvex gets from a search."""

    def test_rows(self):
        utils = module_utils()
        target = settings('192.168.0.11')
        cases = [
            ('a current row', dict(mac=FIRST, result='changed', changed=True,
                                   before=settings('192.168.0.1'), after=target, detail='d'),
             ('changed', True, settings('192.168.0.1'), target)),
            ('an older row moved', dict(mac=FIRST, result='done', detail='was at 192.168.0.1',
                                        **target),
             ('changed', True, None, target)),
            ('an older row in place', dict(mac=FIRST, result='already there', **target),
             ('unchanged', False, target, target)),
            ('an older row not found', dict(mac=FIRST, result='not found', **target),
             ('not_found', False, None, target)),
        ]
        for name, raw, (result, changed, before, after) in cases:
            with self.subTest(name):
                row = utils.normalize_row(raw)
                self.assertEqual((row['result'], row['changed'], row['before'], row['after']),
                                 (result, changed, before, after))

    def test_check_from_search(self):
        utils = module_utils()
        found = [dict(mac=FIRST, **settings('192.168.0.1')),
                 dict(mac=SECOND, **settings('192.168.0.2')),
                 dict(mac='00-1A-2B-3C-4D-03', **settings('192.168.0.3'))]
        plan = [dict(mac=FIRST.lower().replace('-', ':'), **settings('192.168.0.11')),
                dict(mac=SECOND, **settings('192.168.0.2')),
                dict(mac=NOBODY, **settings('192.168.0.12')),
                dict(mac='00-1A-2B-3C-4D-04', **settings('192.168.0.3'))]
        rows = utils.preview_from_search(found, plan)
        self.assertEqual([(r['mac'], r['result']) for r in rows],
                         [(FIRST, 'would_change'), (SECOND, 'unchanged'),
                          (NOBODY, 'not_found'), ('00-1A-2B-3C-4D-04', 'not_found')])
        # 192.168.0.3 is held by a device outside the plan.
        (taken,) = utils.preview_from_search(found, [dict(mac=SECOND, **settings('192.168.0.3'))])
        self.assertEqual((taken['result'], taken['before']),
                         ('address_taken', settings('192.168.0.2')))


if __name__ == '__main__':
    unittest.main(verbosity=2)
