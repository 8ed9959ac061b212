# Writes what a playbook run did, as JSON, to the file KVX_RECORD names: each task's result
# per host, and the run's stats. ansible-core has no JSON callback of its own.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = '''
name: kvx_record
type: aggregate
short_description: the run's results as JSON, for the tests
description: Writes each task's result per host and the stats to the file KVX_RECORD names.
'''


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'kvx_record'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.tasks = {}

    def _keep(self, result, status):
        task = self.tasks.setdefault(result._task.get_name(), {})
        task[result._host.get_name()] = dict(result._result, kvx_status=status)

    def v2_runner_on_ok(self, result):
        self._keep(result, 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._keep(result, 'failed')

    def v2_runner_on_unreachable(self, result):
        self._keep(result, 'unreachable')

    def v2_runner_on_skipped(self, result):
        self._keep(result, 'skipped')

    def v2_playbook_on_stats(self, stats):
        hosts = sorted(stats.processed.keys())
        report = dict(tasks=self.tasks, stats=dict((h, stats.summarize(h)) for h in hosts))
        with open(os.environ['KVX_RECORD'], 'w') as f:
            json.dump(report, f, indent=1, default=str)
