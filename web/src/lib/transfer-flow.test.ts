import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from './api';
import { TransferFlow, type TransferCalls } from './transfer-flow.svelte';
import type { Account } from './types';

const ACCOUNTS = [
	{ id: 7, label: 'Giro', iban: 'DE02120300000000202051', balance: '10.5' },
	{ id: 8, label: 'Tagesgeld', iban: 'DE12500105170648489890', balance: 0 }
] as Account[];

type Handler = (body?: unknown) => unknown;

/** A stand-in service: one handler per "METHOD path"; calls are recorded. */
function service(handlers: Record<string, Handler>) {
	const sent: [string, unknown][] = [];
	const answer = async (key: string, body?: unknown) => {
		sent.push([key, body]);
		const handler = handlers[key];
		if (!handler) throw new ApiError('HTTP 404', 404);
		return handler(body);
	};
	const calls: TransferCalls = {
		get: <T>(path: string) => answer(`GET ${path}`) as Promise<T>,
		post: <T>(path: string, body?: unknown) => answer(`POST ${path}`, body) as Promise<T>
	};
	return { calls, sent };
}

async function filledFlow(handlers: Record<string, Handler>) {
	const svc = service({ 'GET /accounts': () => ACCOUNTS, ...handlers });
	const flow = new TransferFlow(svc.calls, 2000);
	await flow.loadAccounts();
	flow.recipientIban = ' de89370400440532013000';
	flow.recipientName = 'Max Mustermann';
	flow.amount = '12,5';
	flow.purpose = 'Rechnung 2026-001';
	return { flow, ...svc };
}

beforeEach(() => {
	vi.useFakeTimers();
});
afterEach(() => {
	vi.useRealTimers();
});

describe('transfer flow', () => {
	it('sends the fields as typed and confirms with the formatted IBAN or the typed one', async () => {
		for (const [formatted, shown] of [
			['DE89 3704 0044 0532 0130 00', 'DE89 3704 0044 0532 0130 00'],
			[undefined, ' de89370400440532013000']
		]) {
			const { flow, sent } = await filledFlow({
				'POST /transfer/validate': () => ({ valid: true, iban_formatted: formatted })
			});
			await flow.validate();
			expect(sent[1]).toEqual([
				'POST /transfer/validate',
				{
					account_id: 7,
					recipient_iban: ' de89370400440532013000',
					recipient_name: 'Max Mustermann',
					amount: '12,5',
					purpose: 'Rechnung 2026-001'
				}
			]);
			expect([flow.step, flow.formattedIban, flow.busy]).toEqual(['confirm', shown, false]);
		}
	});

	it.each([
		['refused', () => ({ valid: false, errors: ['IBAN ungültig'] }), ['IBAN ungültig']],
		[
			'failed',
			() => {
				throw new ApiError('Bitte zuerst anmelden.', 401);
			},
			['Bitte zuerst anmelden.']
		]
	])('keeps the form when the validation is %s', async (_, validate, errors) => {
		const { flow } = await filledFlow({ 'POST /transfer/validate': validate });
		await flow.validate();
		expect([flow.step, flow.errors, flow.busy]).toEqual(['form', errors, false]);
	});

	it('does nothing without an account', async () => {
		const { calls, sent } = service({ 'GET /accounts': () => [] });
		const flow = new TransferFlow(calls);
		await flow.loadAccounts();
		await flow.validate();
		await flow.initiate();
		expect(sent.map(([key]) => key)).toEqual(['GET /accounts']);
		expect(flow.accountId).toBe(null);
	});

	it('shows a failed start as error without a transfer id', async () => {
		const { flow } = await filledFlow({
			'POST /transfer/initiate': () => {
				throw new ApiError('Bank nicht erreichbar', 502);
			}
		});
		await flow.initiate();
		expect([flow.step, flow.errors, flow.transferId]).toEqual([
			'error',
			['Bank nicht erreichbar'],
			null
		]);
	});

	it('polls every 2 s until the final status, then loads the protocol', async () => {
		const statuses = ['initiated', 'tan_polling', 'completed'];
		const { flow, sent } = await filledFlow({
			'POST /transfer/initiate': () => ({ id: 5 }),
			'GET /transfer/5/status': () => ({ status: statuses.shift(), amount: '12.50' }),
			'GET /transfer/5/protocol': () => ({
				protocol: [{ ts: '2026-12-16T08:00:00Z', step: 'OK', detail: 'fertig' }]
			})
		});
		await flow.initiate();
		await vi.advanceTimersByTimeAsync(0);
		expect([flow.step, flow.lastStatus?.status]).toEqual(['processing', 'initiated']);
		await vi.advanceTimersByTimeAsync(2000);
		expect(flow.lastStatus?.status).toBe('tan_polling');
		await vi.advanceTimersByTimeAsync(2000);
		expect([flow.step, flow.protocol.length]).toEqual(['done', 1]);
		await vi.advanceTimersByTimeAsync(10_000);
		expect(sent.filter(([key]) => key.endsWith('/status'))).toHaveLength(3);
	});

	it('keeps polling after a failed poll and ends in the error view after a cancellation', async () => {
		const answers: (() => unknown)[] = [
			() => ({ status: 'tan_requested' }),
			() => {
				throw new ApiError('HTTP 500', 500);
			},
			() => ({ status: 'cancelled', message: 'Vom Benutzer abgebrochen' })
		];
		const { flow, sent } = await filledFlow({
			'POST /transfer/initiate': () => ({ id: 9 }),
			'GET /transfer/9/status': () => answers.shift()!(),
			'POST /transfer/9/cancel': () => {
				throw new ApiError('schon fertig', 409);
			},
			'GET /transfer/9/protocol': () => {
				throw new ApiError('HTTP 500', 500);
			}
		});
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		await flow.initiate();
		await vi.advanceTimersByTimeAsync(0);
		await flow.cancel();
		expect(flow.step).toBe('processing');
		await vi.advanceTimersByTimeAsync(4000);
		expect([flow.step, flow.lastStatus?.message, flow.protocol]).toEqual([
			'error',
			'Vom Benutzer abgebrochen',
			[]
		]);
		expect(errors.mock.calls.map((c) => c[0])).toEqual(['Abbruch-Fehler:', 'Poll-Fehler:']);
		expect(sent.some(([key]) => key === 'POST /transfer/9/cancel')).toBe(true);
		errors.mockRestore();
	});

	it('resets to an empty form, stops polling and ignores a late answer', async () => {
		let release: (value: unknown) => void = () => {};
		const { flow, sent } = await filledFlow({
			'POST /transfer/initiate': () => ({ id: 1 }),
			'GET /transfer/1/status': () => new Promise((r) => (release = r))
		});
		await flow.initiate();
		flow.reset();
		release({ status: 'completed' });
		await vi.advanceTimersByTimeAsync(10_000);
		expect(sent.filter(([key]) => key.endsWith('/status'))).toHaveLength(1);
		expect([flow.step, flow.lastStatus, flow.transferId, flow.accountId]).toEqual([
			'form',
			null,
			null,
			7
		]);
		expect([flow.recipientIban, flow.recipientName, flow.amount, flow.purpose]).toEqual([
			'',
			'',
			'',
			''
		]);
	});
});
