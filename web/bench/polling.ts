/**
 * Memory and CPU of the two pages that poll the service (run after "npm run build"):
 *  - the sync dialog of the banks page, waiting for an approval that does not come;
 *  - the transfer page, waiting for the approval of a transfer.
 * Both poll side by side for ZV_BENCH_POLL_SECONDS (default 300). Prints the page heap after
 * garbage collection at the start, every minute and at the end, the main thread's busy time
 * and the number of polls. Prints figures only; the goal is in the README.
 */
import type { CDPSession, Page } from 'playwright-core';
import { Api, Backend, Browser } from '../tests/browser/harness';

const SECONDS = Number(process.env.ZV_BENCH_POLL_SECONDS ?? 300);
const SAMPLE_MS = 60_000;
const PIN = '0000-bench';

interface Probe {
	name: string;
	page: Page;
	cdp: CDPSession;
	polls: () => number;
	heap: number[];
	busyStart: number;
}

async function heapAfterGc(cdp: CDPSession): Promise<number> {
	await cdp.send('HeapProfiler.collectGarbage');
	const { usedSize } = await cdp.send('Runtime.getHeapUsage');
	return usedSize;
}

async function busySeconds(cdp: CDPSession): Promise<number> {
	const { metrics } = await cdp.send('Performance.getMetrics');
	return metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
}

async function probe(name: string, page: Page, pollPath: RegExp): Promise<Probe> {
	let count = 0;
	page.on('request', (r) => {
		if (pollPath.test(new URL(r.url()).pathname)) count += 1;
	});
	const cdp = await page.context().newCDPSession(page);
	await cdp.send('Performance.enable');
	return { name, page, cdp, polls: () => count, heap: [], busyStart: 0 };
}

const kb = (bytes: number) => `${(bytes / 1024).toFixed(1)} KB`;

async function main() {
	// The sync waits for an approval for as long as the simulated bank allows (10 min).
	const waiting = await Backend.start({ demoBank: true, demoBankDelay: 600 });
	const quick = await Backend.start({ demoBank: true });
	const browser = await Browser.launch();
	try {
		// Sync dialog: an access that still needs its first approval.
		const banksContext = await browser.newContext();
		const banksApi = Api.of(banksContext, waiting);
		await banksApi.setUp(PIN);
		await banksApi.login(PIN);
		await banksApi.post('/banks', {
			name: 'VR Bank Westküste',
			kind: 'fints',
			blz: '21762550',
			fints_url: 'https://fints1.atruvia.de/cgi-bin/hbciservlet',
			login: 'anna',
			password: 'geheim',
			tan_method: 'SecureGo Plus'
		});
		const banksPage = await banksContext.newPage();
		const sync = await probe('sync dialog (1500 ms)', banksPage, /\/sync\/status$/);
		await banksPage.goto(waiting.url('/dashboard/banks'));
		await banksPage.getByRole('button', { name: 'Abrufen' }).click();
		await banksPage.getByText('Freigabe in VR-BankingApp erforderlich').waitFor();

		// Transfer page: a real transfer whose status answers stay at the approval step.
		const transferContext = await browser.newContext();
		const transferApi = Api.of(transferContext, quick);
		await transferApi.setUp(PIN);
		await transferApi.login(PIN);
		await transferApi.addDemoBank('VR Bank Westküste', 'anna');
		const transferPage = await transferContext.newPage();
		const transfer = await probe('transfer page (2000 ms)', transferPage, /\/status$/);
		await transferPage.route(/\/api\/transfer\/\d+\/status$/, async (route) => {
			const answer = await route.fetch();
			const record = (await answer.json()) as Record<string, unknown>;
			await route.fulfill({ json: { ...record, status: 'tan_polling' } });
		});
		await transferPage.goto(quick.url('/dashboard/transfer'));
		await transferPage.locator('form select option').first().waitFor({ state: 'attached' });
		await transferPage.getByLabel('Empfänger-IBAN', { exact: true }).fill('DE89370400440532013000');
		await transferPage.getByLabel('Empfänger-Name', { exact: true }).fill('Max Mustermann');
		await transferPage.getByLabel('Betrag (EUR)', { exact: true }).fill('12,50');
		await transferPage.getByLabel('Verwendungszweck', { exact: true }).fill('Rechnung 2026-001');
		await transferPage.getByRole('button', { name: 'Weiter →' }).click();
		await transferPage.getByRole('button', { name: 'Überweisung absenden' }).click();
		await transferPage.getByText('Warte auf TAN-Freigabe').waitFor();

		const probes = [sync, transfer];
		for (const p of probes) {
			p.heap.push(await heapAfterGc(p.cdp));
			p.busyStart = await busySeconds(p.cdp);
		}
		const pollsAtStart = probes.map((p) => p.polls());
		const started = Date.now();
		console.log(`Polling for ${SECONDS} s …`);
		while (Date.now() - started < SECONDS * 1000) {
			const left = SECONDS * 1000 - (Date.now() - started);
			await new Promise((r) => setTimeout(r, Math.min(SAMPLE_MS, left)));
			for (const p of probes) p.heap.push(await heapAfterGc(p.cdp));
		}
		const elapsed = (Date.now() - started) / 1000;

		console.log(
			`Page heap after GC, sampled every ${SAMPLE_MS / 1000} s, over ${elapsed.toFixed(0)} s:`
		);
		for (const [i, p] of probes.entries()) {
			const busy = (await busySeconds(p.cdp)) - p.busyStart;
			const [first, last] = [p.heap[0], p.heap[p.heap.length - 1]];
			const still = (await p.page.getByText(/Freigabe|TAN-Freigabe/).count()) > 0;
			console.log(`  ${p.name}`);
			console.log(`    heap: ${p.heap.map(kb).join(' → ')}`);
			console.log(
				`    growth start → end: ${kb(last - first)}; max above start: ${kb(Math.max(...p.heap) - first)}`
			);
			console.log(
				`    polls: ${p.polls() - pollsAtStart[i]}; main thread busy ${(busy * 1000).toFixed(0)} ms ` +
					`(${((busy / elapsed) * 100).toFixed(2)} % of the time); still waiting: ${still ? 'yes' : 'no'}`
			);
		}
	} finally {
		try {
			await browser.close();
		} finally {
			await Promise.all([waiting.stop(), quick.stop()]);
		}
	}
}

main().catch((error: unknown) => {
	console.error(error);
	process.exit(1);
});
