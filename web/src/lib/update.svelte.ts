/** State and steps of the update dialog: check, download with progress, install. */
import type { NativeBridge, Unlisten, UpdateInfo, UpdateProgress } from './types';

export type UpdatePhase =
	'checking' | 'uptodate' | 'available' | 'downloading' | 'applying' | 'error';

/** Session storage key of the token that restores the login after the restart. */
export const RESUME_TOKEN_KEY = 'zv-resume-token';

export const DESKTOP_ONLY = 'Update-Check nur in der Desktop-App verfügbar.';
export const NO_PROGRESS_EVENTS = 'Desktop-App meldet keinen Download-Fortschritt (listen fehlt).';

/** A byte count in megabytes with one decimal, e.g. "12.3 MB". */
export function sizeText(bytes: number): string {
	return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

/** Whole percent downloaded, 0 while the total is unknown; not capped at 100. */
export function progressPercent({ downloaded, total }: UpdateProgress): number {
	return total > 0 ? Math.round((downloaded / total) * 100) : 0;
}

function asProgress(payload: unknown): UpdateProgress {
	const { downloaded, total } = (payload ?? {}) as Partial<UpdateProgress>;
	return { downloaded: Number(downloaded) || 0, total: Number(total) || 0 };
}

export interface UpdateEnvironment {
	bridge: Partial<NativeBridge>;
	storage: Pick<Storage, 'setItem' | 'removeItem'>;
	/** Request function for the service; the page's own, so the debug log sees it. */
	fetch: typeof fetch;
}

export class UpdateFlow {
	phase = $state<UpdatePhase>('checking');
	info = $state.raw<UpdateInfo | null>(null);
	progress = $state.raw<UpdateProgress>({ downloaded: 0, total: 0 });
	errorText = $state('');
	staySignedIn = $state(false);

	readonly #env: UpdateEnvironment;
	#unlisten: Unlisten | undefined;

	constructor(env: UpdateEnvironment) {
		this.#env = env;
	}

	/** The dialog can be closed only while nothing is running. */
	get closable(): boolean {
		return this.phase === 'uptodate' || this.phase === 'available' || this.phase === 'error';
	}

	#fail(reason: unknown): void {
		this.errorText = String(reason);
		this.phase = 'error';
	}

	async check(): Promise<void> {
		const { invoke } = this.#env.bridge;
		if (!invoke) {
			this.#fail(DESKTOP_ONLY);
			return;
		}
		try {
			const info = await invoke<UpdateInfo>('check_for_update');
			this.info = info;
			this.phase = info?.available === true ? 'available' : 'uptodate';
		} catch (error) {
			this.#fail(error);
		}
	}

	async install(): Promise<void> {
		const { invoke, listen } = this.#env.bridge;
		const info = this.info;
		// Only from the offer: a second click must not start a second download.
		if (!invoke || !info || this.phase !== 'available') return;
		this.phase = 'downloading';
		if (this.staySignedIn) await this.#saveResumeToken();
		try {
			if (!listen) throw NO_PROGRESS_EVENTS;
			this.#unlisten = await listen<UpdateProgress>('update-progress', (event) => {
				this.progress = asProgress(event.payload);
			});
			const path = await invoke<string>('download_update', {
				downloadUrl: info.download_url,
				expectedSha256: info.sha256
			});
			this.#stopListening();
			this.phase = 'applying';
			// On success the program restarts and this never settles.
			await invoke('apply_update', { updatePath: path });
		} catch (error) {
			this.#stopListening();
			// A token left behind would log in whoever starts the program next.
			this.#env.storage.removeItem(RESUME_TOKEN_KEY);
			this.#fail(error);
		}
	}

	/** Asks the service for a resume token; any failure just means no token. */
	async #saveResumeToken(): Promise<void> {
		try {
			const response = await this.#env.fetch('/api/auth/save-resume', { method: 'POST' });
			if (!response.ok) return;
			const { token } = (await response.json()) as { token?: unknown };
			if (typeof token === 'string' && token) this.#env.storage.setItem(RESUME_TOKEN_KEY, token);
		} catch {
			// The installation goes on without it.
		}
	}

	#stopListening(): void {
		const unlisten = this.#unlisten;
		this.#unlisten = undefined;
		try {
			unlisten?.();
		} catch {
			// Nothing left to stop.
		}
	}

	/** Ends a running progress subscription when the dialog goes away. */
	dispose(): void {
		this.#stopListening();
	}
}
