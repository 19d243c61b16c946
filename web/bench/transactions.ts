/**
 * Drawing speed of the transactions page (run after "npm run build"): with 1,000 bookings in
 * 12 months, the time from the list answer's arrival until the rows are drawn, and from a
 * category chosen in a row until the change is drawn. Prints figures only; the goals are in
 * the README.
 */
import { Api, Backend, Browser, openPage } from '../tests/browser/harness';

const RUNS = Number(process.env.ZV_BENCH_RUNS ?? 15);
const PIN = '0000-bench';
const BOOKINGS = 1000;

function median(values: number[]): number {
	const sorted = [...values].sort((a, b) => a - b);
	const mid = Math.floor(sorted.length / 2);
	return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** Four accounts, the service's default categories in kind, 1,000 bookings over 12 months. */
function fixtures() {
	const accounts = [1, 2, 3, 4].map((id) => ({
		id,
		bank_id: 1,
		label: `Konto ${id}`,
		iban: null,
		balance: 1000,
		include_in_total: true,
		scope: id % 2 ? 'business' : 'private',
		sort_order: id
	}));
	const categories = Array.from({ length: 29 }, (_, i) => ({
		id: i + 1,
		name: `Kategorie ${i + 1}`,
		direction: i === 28 ? 'both' : i % 5 === 0 ? 'in' : 'out',
		scope: i === 28 ? 'both' : i % 2 ? 'business' : 'private',
		color: '#64748b'
	}));
	const transactions = Array.from({ length: BOOKINGS }, (_, i) => {
		const day = Math.floor((i * 365) / BOOKINGS);
		const date = new Date(Date.UTC(2026, 11, 15) - day * 86_400_000).toISOString().slice(0, 10);
		return {
			id: i + 1,
			account_id: (i % 4) + 1,
			booking_date: date,
			amount: i % 7 === 0 ? 2500 + (i % 13) : -((i * 37) % 20000) / 100 - 1,
			counterparty: `Empfänger ${i % 50}`,
			purpose: `Verwendungszweck der Buchung ${i}`,
			category_id: null,
			reviewed: false,
			related_tx_id: null
		};
	});
	return { accounts, categories, transactions };
}

type BenchWindow = Window & {
	__release?: () => number;
	__drawn?: number;
	__changed?: number;
};

async function main() {
	const backend = await Backend.start();
	const browser = await Browser.launch();
	const toRows: number[] = [];
	const toChange: number[] = [];
	try {
		const context = await browser.newContext();
		const api = Api.of(context, backend);
		await api.setUp(PIN);
		await api.login(PIN);
		const data = fixtures();
		for (let run = 0; run < RUNS; run++) {
			const { page } = await openPage(context);
			await page.addInitScript((fixture) => {
				// The page's data come from a stand-in inside the page, so that the figures are the
				// interface's own time. The list answer is held back until the bench releases it.
				const w = window as unknown as BenchWindow;
				const realFetch = window.fetch.bind(window);
				window.fetch = (input, init) => {
					const address =
						typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
					const url = new URL(address, location.href);
					if (url.pathname === '/api/accounts')
						return Promise.resolve(Response.json(fixture.accounts));
					if (url.pathname === '/api/banks')
						return Promise.resolve(Response.json([{ id: 1, name: 'Bank' }]));
					if (url.pathname === '/api/categories')
						return Promise.resolve(Response.json(fixture.categories));
					if (url.pathname === '/api/transactions' && url.search.includes('limit=1000')) {
						return new Promise((resolve) => {
							w.__release = () => {
								const t = performance.now();
								resolve(Response.json(fixture.transactions));
								return t;
							};
						});
					}
					if (url.pathname.startsWith('/api/transactions/') && init?.method === 'PATCH') {
						const id = Number(url.pathname.split('/').pop());
						const body = JSON.parse(String(init.body));
						const booking = fixture.transactions.find((t) => t.id === id);
						return Promise.resolve(Response.json({ ...booking, ...body }));
					}
					return realFetch(input, init);
				};
				const observer = new MutationObserver(() => {
					if (w.__drawn !== undefined) return;
					if (document.querySelectorAll('.tx-table tbody tr').length < fixture.transactions.length)
						return;
					requestAnimationFrame(() => (w.__drawn ??= performance.now()));
				});
				observer.observe(document, { childList: true, subtree: true });
			}, data);
			await page.goto(backend.url('/dashboard/transactions?filter=all'));
			await page.waitForFunction(() => (window as unknown as BenchWindow).__release);
			// Categories and accounts first, as they usually arrive before the longer list.
			await page.waitForLoadState('networkidle');
			const released = await page.evaluate(() => (window as unknown as BenchWindow).__release!());
			const drawn = (await (
				await page.waitForFunction(() => (window as unknown as BenchWindow).__drawn)
			).jsonValue()) as number;
			toRows.push(drawn - released);

			const target = data.transactions[500];
			const chosen = await page.evaluate((id) => {
				const w = window as unknown as BenchWindow;
				const row = document.querySelector(`tr[data-tx-id="${id}"]`)!;
				const select = row.querySelector('select')!;
				const observer = new MutationObserver(() => {
					if (!row.querySelector('.tx-rule')) return;
					observer.disconnect();
					requestAnimationFrame(() => (w.__changed ??= performance.now()));
				});
				observer.observe(row, { childList: true, subtree: true });
				// As a user reaching for it: the selector fills on focus.
				select.focus();
				const t = performance.now();
				select.selectedIndex = 1;
				select.dispatchEvent(new Event('change', { bubbles: true }));
				return t;
			}, target.id);
			const changed = (await (
				await page.waitForFunction(() => (window as unknown as BenchWindow).__changed)
			).jsonValue()) as number;
			toChange.push(changed - chosen);
			await page.close();
		}
		const summary = (times: number[]) =>
			`median ${median(times).toFixed(1)} ms, min ${Math.min(...times).toFixed(1)} ms, ` +
			`max ${Math.max(...times).toFixed(1)} ms`;
		console.log(`Transactions page with ${BOOKINGS} bookings in 12 months, ${RUNS} runs:`);
		console.log(`  list answer to rows drawn:      ${summary(toRows)}`);
		console.log(`  category chosen to row drawn:   ${summary(toChange)}`);
	} finally {
		try {
			await browser.close();
		} finally {
			await backend.stop();
		}
	}
}

main().catch((error: unknown) => {
	console.error(error);
	process.exit(1);
});
