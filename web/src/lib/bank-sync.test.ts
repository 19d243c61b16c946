import { describe, expect, it, vi } from 'vitest';
import { ApiError } from './api';
import { SyncRun, type SyncCalls } from './bank-sync.svelte';

/** Status calls answer the given records (an Error rejects) one after another. */
function service(answers: (object | Error)[], start: Error | null = null) {
	const paths: string[] = [];
	const calls: SyncCalls = {
		post: async (path: string) => {
			paths.push(`POST ${path}`);
			if (start && path.endsWith('/sync')) throw start;
			if (path.endsWith('/cancel'))
				throw new ApiError('Für diesen Bank-Zugang läuft kein Abruf.', 409);
		},
		get: async <T>(path: string): Promise<T> => {
			paths.push(`GET ${path}`);
			const answer = answers.shift() ?? new Error('no more answers');
			if (answer instanceof Error) throw answer;
			return answer as T;
		}
	};
	return { calls, paths };
}

const status = (s: string, fields: object = {}) => ({
	status: s,
	message: null,
	tan_challenge: null,
	new_transactions: null,
	...fields
});

describe('sync run', () => {
	it('polls one call after another until done, through failed calls and the approval', async () => {
		const { calls, paths } = service([
			status('connecting'),
			new Error('HTTP 500'),
			status('tan_required', { tan_challenge: 'Bitte freigeben' }),
			status('done', { new_transactions: 12, message: '2 Konten' })
		]);
		const run = new SyncRun(3, calls, 0);
		await run.run();
		expect(paths).toEqual(['POST /banks/3/sync', ...Array(4).fill('GET /banks/3/sync/status')]);
		expect([run.status, run.message, run.newTransactions, run.finished]).toEqual([
			'done',
			'2 Konten',
			12,
			true
		]);
	});

	it('counts a run without a number of bookings as 0 and keeps an unknown status', async () => {
		const { calls } = service([status('queued', { tan_challenge: 'x' }), status('done')]);
		const run = new SyncRun(1, calls, 60_000);
		const finished = run.run();
		await vi.waitFor(() => expect([run.status, run.challenge]).toEqual(['queued', 'x']));
		expect(run.finished).toBe(false);
		run.stop();
		await finished;
		const done = new SyncRun(1, service([status('done')]).calls, 0);
		await done.run();
		expect([done.status, done.newTransactions, done.challenge]).toEqual(['done', 0, null]);
	});

	it('shows a failed start as error without polling', async () => {
		const { calls, paths } = service([], new ApiError('Bitte zuerst anmelden.', 401));
		const run = new SyncRun(2, calls, 0);
		await run.run();
		expect(paths).toEqual(['POST /banks/2/sync']);
		expect([run.status, run.message]).toEqual(['error', 'Bitte zuerst anmelden.']);
	});

	it('stops polling on cancel, also during the pause, and ignores a refused cancel', async () => {
		const { calls, paths } = service([status('tan_required'), status('done')]);
		const run = new SyncRun(4, calls, 60_000);
		const finished = run.run();
		await vi.waitFor(() => expect(run.status).toBe('tan_required'));
		run.cancel();
		await finished;
		expect(paths).toEqual([
			'POST /banks/4/sync',
			'GET /banks/4/sync/status',
			'POST /banks/4/sync/cancel'
		]);
		expect(run.status).toBe('tan_required');
	});

	it('cancels again once a start that was under way has been accepted', async () => {
		const { calls, paths } = service([status('connecting')]);
		let accept: () => void = () => {};
		const post = calls.post;
		calls.post = async (path: string) => {
			if (path.endsWith('/sync')) await new Promise<void>((r) => (accept = r));
			return post(path);
		};
		const run = new SyncRun(5, calls, 0);
		const finished = run.run();
		run.cancel();
		accept();
		await finished;
		expect(paths).toEqual([
			'POST /banks/5/sync/cancel',
			'POST /banks/5/sync',
			'POST /banks/5/sync/cancel'
		]);
	});
});
